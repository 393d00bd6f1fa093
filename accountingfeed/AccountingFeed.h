// accountingfeed's main window without its widgets: the connection with its
// login loop and version check, the export object of each connection, the
// three triggers of a run (database events, the timer, export now), the
// one-shot run for schedulers, start and stop, and the texts and states the
// tray menu and the status window show. The tray front (ui/Main.h) turns
// clicks into calls here; headless, the program runs on this alone.
//
// Boxes are shown through ShowMsg; in the one-shot mode nothing is ever
// shown or asked: every message goes to the log instead.
//
// A lost database connection (a statement that fails with it, or the check
// every kDatabaseCheckMs while running, which also finds a server that went
// away while nothing ran) ends the run: "database connection lost" in the
// log, the export object freed, the program stopped. It then connects
// again every kReconnectMs, once each time, and once the server answers it
// runs again as after a start, beginning with an export: what the stop left
// unfinished is settled first (ClExport.h), so the file goes on from where
// it ends.
#pragma once

#include "accountingfeed/ClExport.h"
#include "accountingfeed/FeedSettings.h"
#include "common/DbGeneration.h"
#include "platform/IBClient.h"
#include "platform/IBEvents.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TFeedMenuItem {
    Password,
    ExportFile,
    ExportECRs,
    Language,
    ExportNow,
    Status,
    Help,
    StartStop,
    Quit
};

struct TFeedMenuItemInfo {
    TFeedMenuItem Item;
    const char* Name;    // "miPassword"
    const char* Caption; // UTF-8; for StartStop the stopped program's
    int Tag;             // the picture: Tag - 1 of the picture strip for 1..11
    int HelpContext;     // 0: none
    bool SeparatorBefore;
    bool ConfigItem; // enabled only while not connected
};

// The tray menu in its order.
const std::vector<TFeedMenuItemInfo>& FeedMenuItems();
// "&Старт" (tag 7) while stopped, "&Стоп" (tag 8) while running (UTF-8).
const char* StartStopCaption(bool running);
int StartStopTag(bool running);

class TAccountingFeed : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Accounting Feed 3.0.0.10";
    static constexpr const char* kProgramKey = "ACC_FEED";
    static constexpr std::int64_t kDBVersion = kAccFeedDbVersion;
    static constexpr int kSQLDialect = 3;
    static constexpr int kConnectTries = 10;
    static constexpr int kConnectPauseMs = 1000;
    static constexpr int kDatabaseCheckMs = 5000;
    static constexpr int kReconnectMs = 2000;

    // modulePath: what the program's files are named after; the run note
    // is modulePath + ".JRN". Reads [Database] of MEROVO.INI and prepares
    // the connection with the record's login.
    TAccountingFeed(TFeedConfig& config, const std::string& modulePath);
    ~TAccountingFeed() override;

    TFeedConfig& Config() { return config_; }
    TFeedSettings& Settings() { return config_.Settings; }
    TIBDatabase& Database() { return db_; }
    TExport* ExportObject() const { return export_.get(); }
    TIBEvents& Events() { return events_; }
    QTimer& Timer() { return timer_; }

    bool Connected() const { return db_.Connected(); }
    // Running: connected with the right version (the start/stop item reads "&Стоп").
    bool Running() const { return running_; }
    bool ExportOnceMode() const { return exportOnceMode_; }
    // The connection was lost while running: it is tried again.
    bool Reconnecting() const { return reconnect_.isActive(); }
    // The one-shot mode: messages go to the log, nothing is ever shown.
    void SetBatch(bool on) { batch_ = on; }
    bool Batch() const { return batch_; }
    bool ItemEnabled(TFeedMenuItem item) const;

    // What the program does after its window is made, the one-shot mode
    // aside: with no export file it says so and stays stopped; otherwise it
    // connects unless `stopped`.
    void Start(bool stopped);

    // Connects, asking for a new login after every refusal while the user
    // gives one; cancelling with terminateOnCancel ends the program. Shows
    // "Няма връзка с база данни" when it stays unconnected.
    void ConnectInteractive(bool terminateOnCancel);
    // One connect with its retries and the version check; raises what the
    // connect raised. A wrong version closes the connection again.
    void OpenDatabase(int tries = kConnectTries);
    // Stops the triggers, frees the export object and disconnects.
    void CloseDatabase();

    // One run of the export object; false (with the log line) when it
    // failed or there is no export object.
    bool DoExport();
    // Export now, from the stopped state: connect, one run, disconnect.
    void ExportNow();
    // The one-shot run of DOANDCLOSE: the exit status, 0 only when the
    // export ran (or FORBID held it back).
    int ExportOnce();

    // Start/stop: with no export file the box; connected: stop after the
    // configuration password; stopped: connect.
    void StartStop(const std::function<bool()>& passwordGranted);
    // Quit from the menu: settings and record saved, disconnected, the
    // program told to end.
    void Quit();
    // The system ends the program: the connection is closed.
    void SessionEnding();

    // The settings dialogs changed the settings (saved at once).
    void SettingsChanged();

    // The status window's rows.
    std::string StateText() const;      // "СТАРТИРАН" / "СПРЯН" (program text)
    std::string DatabaseText() const;   // the connect string
    std::string ExportFileText() const; // FileName
    std::string ExportTypeText() const; // the name of the format's row
    std::string EcrsText() const;       // "1,2,5" or "НЯМА ИЗБРАНИ!"
    bool EcrsSelected() const { return config_.Settings.EcrMask != 0; }

    // An error box, or a log line in the one-shot mode.
    void Error(const std::string& text) const;

signals:
    // Connected or disconnected: the icon, the menu and the status change.
    void StateChanged();
    // The program is to end.
    void TerminateRequested();

private:
    // The connection's parameters from the record; with askLogin after the
    // login dialog, false when it was cancelled.
    bool SetupConnection(bool askLogin);
    void AfterConnect();
    void BeforeDisconnect();
    void AfterDisconnect();
    void CreateExportObject();
    std::string NoConnectionText() const;
    void CheckConnection();
    void Reconnect();

    TFeedConfig& config_;
    std::string journalFileName_;
    std::string exportedFileName_; // TExport::ExportedFileName
    std::string serverName_;
    std::string databasePath_;
    int protocol_ = 0;
    TIBDatabase db_;
    TIBEvents events_;
    QTimer timer_;
    QTimer check_;     // kDatabaseCheckMs while running
    QTimer reconnect_; // kReconnectMs after a lost connection
    std::unique_ptr<TExport> export_;
    std::vector<std::string> eventNames_;
    bool running_ = false;
    bool exportOnceMode_ = false;
    bool versionFailed_ = false;
    bool batch_ = false;
};
