// A day at the shop, scripted: what the registers of a small shop with a
// café and a restaurant do in one day, run against a running installation
// (the ECR server, the four services and the database), and what the
// database holds afterwards, summed up for the shop's owner.
//
// ECR 1 is the shop's counter, ECR 2 the café, ECR 3 the restaurant (its
// orders go to the kitchen, department 6, the bar, 7, and the pastry
// counter, 8, whose printers are the ECRs of those numbers); ECR 9 is the
// fiscal register. Three accounts pay by card: a prepaid one, one with a
// limit per payment and one whose type gives a discount.
//
// The day drives only the registers; every step waits until its effect is
// in the database, so a step that comes back false names what did not
// happen.
#pragma once

#include "platform/Currency.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The registers of the day: the simulated line in this process, or the
// simulator program of an installation.
class TShopRegisters {
public:
    virtual ~TShopRegisters() = default;
    // A request the register sends at its next turn (EcrRequests.h).
    virtual void Request(int ecr, const std::string& body) = 0;
    // The register answers nothing at all while silent.
    virtual void Silent(int ecr, bool silent) = 0;
    // How many tickets or receipts the printer register closed (its totals).
    virtual int TotalsPrinted(int ecr) = 0;
};

// A printer's record that closes a ticket or a receipt: a total of kind 0
// ('E' with "0;" first).
bool IsClosingTotal(char kind, const std::string& text);

// Waits until the condition holds, at most ms; false when it never did.
using TShopWait = std::function<bool(const std::function<bool()>& done, int ms)>;

namespace shopday {
inline constexpr int kCounter = 1, kCafe = 2, kRestaurant = 3, kFiscal = 9;
inline constexpr int kKitchen = 6, kBar = 7, kPastry = 8;
inline constexpr std::int64_t kPrepaid = 9001, kLimited = 9002, kDiscounted = 9003;
} // namespace shopday

// What the owner reads at the end of the day.
struct TDaySummary {
    struct TRegister {
        int Ecr = 0;
        int Receipts = 0; // documents posted
        Currency Total;   // their totals, every payment kind
    };
    std::vector<TRegister> Registers;
    int CardPayments = 0, Refusals = 0, Discounts = 0;
    Currency CardMoney; // what the card payments took
    struct TAccount {
        std::int64_t AccID = 0;
        std::string Name;
        Currency Before, After;
    };
    std::vector<TAccount> Accounts;
    struct TDepartment {
        int DepNo = 0;
        int Tickets = 0;
    };
    std::vector<TDepartment> Departments;
    int FiscalReceipts = 0;    // documents of the day printed on the fiscal register
    int DocumentsOfTheDay = 0; // documents posted
    int ZReportOrders = 0;     // open orders the Z report turned into documents
    int ExportedRows = 0;      // rows the export run added to the file
    std::string ExportFile;
};

class TShopDay {
public:
    TShopDay(TIBDatabase& db, TShopRegisters& registers, TShopWait wait);

    // The registers in Kasi and the departments, where the database has no
    // rows of its own for them; the account types, the free cards and the
    // accounts (opened as the new-account form opens them) where missing.
    void PrepareShop();
    // The item list, as an item file of the text import format.
    static std::string ItemFile();

    // Notes where the day begins: the documents, card documents and
    // balances so far, the registers' Z report numbers.
    void Begin();

    // The steps; each returns false when its effect did not reach the
    // database in time.
    bool CashSale();      // the counter: a cash receipt
    bool CardSale();      // the café: paid by the prepaid card
    bool RefusedCard();   // the counter: a card over its limit, then cash
    bool DiscountSale();  // the restaurant's bar side: a discount card, cash
    bool TableOrders();   // the restaurant: two orders for table 5, tickets
    bool Bill();          // the restaurant: table 5's bill
    bool OpenOrder();     // the restaurant: table 8 orders and stays open
    bool ZReport();       // the restaurant's Z report: the open order is posted
    // Every document of the day printed on the fiscal register.
    bool FiscalReceiptsDone();

    // A receipt on the counter while the counter does not answer for a
    // while: the café's sale goes on meanwhile, and the counter's receipt is
    // posted once when it is back.
    bool SilentCounter();

    // The whole day, in order; false at the first step that failed, whose
    // name goes into `failed`.
    bool Run(std::string* failed = nullptr);

    // The summary; exportedRows and exportFile as the export run reported them.
    TDaySummary Summary(int exportedRows, const std::string& exportFile);
    // The summary as a short table.
    static std::string Table(const TDaySummary& summary);

    // The documents of the day (DocUniqID above the start).
    std::int64_t FirstDocument() const { return firstDoc_; }
    std::int64_t FirstCardDocument() const { return firstCard_; }
    int Z(int ecr) const;

private:
    bool WaitDocuments(int ecr, int count);
    int Documents(int ecr);
    // The restaurant's orders for the table that every department has done.
    int OrdersDone(int masa);
    int Count(const std::string& sql);
    Currency Money(const std::string& sql);
    std::string CardNum(std::int64_t accID);

    TIBDatabase& db_;
    TShopRegisters& regs_;
    TShopWait wait_;
    std::int64_t firstDoc_ = 0, firstCard_ = 0, firstEvent_ = 0;
    std::vector<Currency> before_;
    int z_[4] = {0, 0, 0, 0};
    std::vector<int> startDocs_ = {0, 0, 0, 0};
    std::vector<int> startTotals_ = std::vector<int>(10, 0);
    int bons_ = 0;
};
