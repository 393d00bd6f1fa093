// The forms the main window runs, one entry routine each: the routine
// creates its form, hands it the open database, shows it modally and frees
// it (only the transaction monitor lives on beside the main window). An
// entry left empty disables its menu items and buttons. BackOfficeForms()
// (FormEntries.cpp) is the program's table; tests build tables of stubs.
#pragma once

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// The four layouts of the report period dialog.
enum class TPeriodLayout {
    AccType,      // account type and dates: reports by account type
    AccNo,        // dates and one account: reports of one account
    TimeInterval, // dates: reports over all accounts
    OnlyAccType,  // account type only: the automatic operations
};

// What the period dialog hands on when it ends with OK.
struct TPeriodChoice {
    int AccType = 0;         // 0: all types
    std::string AccTypeName; // "Всички Сметки" for all types
    std::int64_t AccNo = 0;  // 0 when no account number was typed
    TDateTime From, To;
    // Given to the dialog: the lowest start and the highest end it allows,
    // which also preset its dates; 0 for none. The reports on a closed
    // period stay within that period.
    TDateTime MinFrom, MaxTo;
};

// What the threshold dialog hands on when it ends with OK.
struct TThresholdChoice {
    bool Over = true; // the first choice ("... по-голямо от"), else under
    Currency Amount;
};

// The connection settings the configuration form may change.
struct TDbConfigEdit {
    std::string ServerName;
    int Protocol = 0; // backoffice::TIbProtocol
    std::string Role, Password, UserName, DatabaseName;
};

struct TBackOfficeForms {
    using TForm = std::function<void(TIBDatabase& db, QWidget* parent)>;
    using TReport = std::function<void(TIBDatabase& db, TPeriodLayout layout, const TPeriodChoice& choice,
                                       QWidget* parent)>;
    using TThresholdReport = std::function<void(TIBDatabase& db, const TThresholdChoice& choice, QWidget* parent)>;

    // Account registers.
    TForm AccTypes; // TfmTSmetki
    TForm AccList;  // TfmListSmetki
    TForm AbonList; // TfmListAbons
    TForm Cards;    // TfmListCard

    // Money and bonus operations.
    TForm MoneyBonus; // TfmIOMoneyBonus, for money and for bonus
    // TfmAutoOper: mode 0 deposit, 1 balance set, 2 bonus zeroing, for the chosen account type.
    std::function<void(TIBDatabase& db, int mode, const TPeriodChoice& choice, QWidget* parent)> AutoOper;
    TForm MultiIO; // TfmMultipleIOMoney

    // Reports: the period dialog (true for OK), the threshold dialog, the reports.
    std::function<bool(TIBDatabase& db, TPeriodLayout layout, TPeriodChoice& choice, QWidget* parent)> Period;
    std::function<bool(const std::string& title, const std::string& choices, TThresholdChoice& choice,
                       QWidget* parent)>
        Threshold;
    TReport DetailSpr;       // TfmDetailSpr: by type (AccType layout) or one account (AccNo layout)
    TReport KratkaSpr;       // TfmKratkaSpr
    TReport AccTypeSpr;      // TfmAccTypeSpr
    TReport KasiSpr;         // TfmKasiSpr
    TReport ComputerSpr;     // TfmComputerSpr
    TReport STicketSpr;      // TfmSTicketSpr
    TReport DiscDetailSpr;   // TfmDiscDetailSpr: by type or one account
    TReport BonusDetailSpr;  // TfmBonusDetailSpr: by type or one account
    TReport DiscKratkaSpr;   // TfmDiscKratkaSpr
    TThresholdReport SaldoThresholdSpr; // TfmKratkaSpr over or under a balance
    TThresholdReport BonusThresholdSpr; // TfmDiscKratkaSpr over or under a bonus balance
    std::function<void(QWidget* parent)> Pregled; // TfmPregled: a saved report

    // Period closing, monitor, administration.
    TForm EndPeriod;    // TfmTBEndPeriod
    TForm EndedPeriods; // TfmTBEndedPer
    // TfmTBMonitor: made on first use; the main window keeps it and shows it again.
    std::function<QWidget*(TIBDatabase& db, QWidget* parent)> Monitor;
    // TfmIBUsers: server, protocol, the logged-in user and password, the database path.
    std::function<void(TIBDatabase& db, const std::string& server, int protocol, const std::string& user,
                       const std::string& password, const std::string& path, QWidget* parent)>
        Users;
    // TfmIBBackUp with the backup file, which it may not change.
    std::function<void(TIBDatabase& db, const std::string& backupFile, QWidget* parent)> Backup;
    // TfmIBRestore with the pattern of the backups to offer.
    std::function<void(TIBDatabase& db, const std::string& pattern, QWidget* parent)> Restore;
    // TfmIBDBCfg: true for OK, with the settings it changed; the main window
    // saves them and connects with them.
    std::function<bool(TIBDatabase& db, TDbConfigEdit& settings, QWidget* parent)> Config;
};

// The program's forms.
TBackOfficeForms BackOfficeForms();
