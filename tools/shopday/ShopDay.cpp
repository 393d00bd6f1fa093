#include "tools/shopday/ShopDay.h"

#include "backoffice/registers/NewAccount.h"
#include "tools/ecrsim/EcrRequests.h"

#include <cstdio>
#include <sstream>

using namespace shopday;

namespace {

// A step gets this long to show in the database; the registers work one
// after the other and a loaded machine is slow.
constexpr int kStepMs = 30000;

struct TAccountPlan {
    std::int64_t AccID;
    int TypeID;
    const char* TypeName;
    const char* Saldo;
    const char* LimTr; // per payment; empty: none
    int DiscountType;
    double DiscountFixed;
    const char* Name;
    const char* CardNum;
};

const TAccountPlan kAccounts[] = {
    {kPrepaid, 91, "PREPAID", "100.00", "", 0, 0, "IVAN PETROV", "7700000000901"},
    {kLimited, 92, "LIMITED", "50.00", "5.00", 0, 0, "MARIA IVANOVA", "7700000000902"},
    {kDiscounted, 93, "DISCOUNT 10%", "20.00", "", 1, 10, "PETAR GEORGIEV", "7700000000903"},
};

struct TRegisterPlan {
    int LogNo;
    int Serial;
    int Model;
    const char* Komentar;
};
// The counter, café and restaurant with locked keyboards; the fiscal
// register with an active one.
const TRegisterPlan kRegisters[] = {
    {kCounter, 100001, 2, "COUNTER"}, {kCafe, 100002, 2, "CAFE"}, {kRestaurant, 100003, 2, "RESTAURANT"},
    {kFiscal, 100009, 1, "FISCAL"}};

struct TDepartmentPlan {
    int DepNo;
    const char* Name;
};
const TDepartmentPlan kDepartments[] = {{kKitchen, "KITCHEN"}, {kBar, "BAR"}, {kPastry, "PASTRY"}};

std::string Cash(const char* amount, int bon, int z) {
    return ReceiptPaymentRecord({.Kind = 0, .OperNo = "1", .Bon = std::to_string(bon), .Z = std::to_string(z),
                                 .Base = amount, .Amounts = {amount}, .Paid = amount});
}

} // namespace

bool IsClosingTotal(char kind, const std::string& text) {
    return kind == 'E' && text.rfind("0;", 0) == 0;
}

TShopDay::TShopDay(TIBDatabase& db, TShopRegisters& registers, TShopWait wait)
    : db_(db), regs_(registers), wait_(std::move(wait)) {}

std::string TShopDay::ItemFile() {
    // ;code;barcode;name;price;department;group;VAT;free price;whole only;
    return ";11;;COFFEE;2.00;7;1;2;0;0;\r\n"
           ";12;;TEA;1.50;7;1;2;0;0;\r\n"
           ";21;;SOUP;4.50;6;2;2;0;0;\r\n"
           ";22;;STEAK;15.50;6;2;2;0;0;\r\n"
           ";31;;CAKE;3.00;8;3;2;0;0;\r\n"
           ";41;;BREAD;1.20;1;4;2;0;0;\r\n"
           ";42;;MILK;2.15;1;4;2;0;0;\r\n";
}

void TShopDay::PrepareShop() {
    TIBTransaction tr(db_, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) SELECT :LogNo, :ID, :Model, :Komentar, 2 "
             "FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM Kasi WHERE LogNo = :LogNo)");
    for (const TRegisterPlan& r : kRegisters) {
        q.ParamByName("LogNo").SetInteger(r.LogNo);
        q.ParamByName("ID").SetInteger(r.Serial);
        q.ParamByName("Model").SetInteger(r.Model);
        q.ParamByName("Komentar").SetString(r.Komentar);
        q.ExecQuery();
    }
    q.SetSQL("INSERT INTO Departments (DepNo, ImeDep, LastProcessedOrderDUID, LastProcessedDocDUID) "
             "SELECT :DepNo, :ImeDep, 0, 0 FROM RDB$DATABASE "
             "WHERE NOT EXISTS (SELECT 1 FROM Departments WHERE DepNo = :DepNo)");
    for (const TDepartmentPlan& d : kDepartments) {
        q.ParamByName("DepNo").SetInteger(d.DepNo);
        q.ParamByName("ImeDep").SetString(d.Name);
        q.ExecQuery();
    }
    for (const TAccountPlan& a : kAccounts) {
        q.SetSQL("INSERT INTO AccTypes (TypeID, AccName, Saldo, DiscountType, DiscountFixed) "
                 "SELECT :TypeID, :AccName, :Saldo, :DiscountType, :DiscountFixed FROM RDB$DATABASE "
                 "WHERE NOT EXISTS (SELECT 1 FROM AccTypes WHERE TypeID = :TypeID)");
        q.ParamByName("TypeID").SetInteger(a.TypeID);
        q.ParamByName("AccName").SetString(a.TypeName);
        q.ParamByName("Saldo").SetCurrency(*Currency::Parse(a.Saldo));
        q.ParamByName("DiscountType").SetInteger(a.DiscountType);
        q.ParamByName("DiscountFixed").SetDouble(a.DiscountFixed);
        q.ExecQuery();
        // The types have no limits of their own; an earlier schema gave
        // them 0.00, which refuses every payment of an account made from them.
        q.SetSQL("UPDATE AccTypes SET LimTr = NULL, LimDay = NULL, LimWeek = NULL "
                 "WHERE TypeID = :TypeID AND LimTr = 0 AND LimDay = 0 AND LimWeek = 0");
        q.ParamByName("TypeID").SetInteger(a.TypeID);
        q.ExecQuery();
        q.SetSQL("INSERT INTO Cards (CardID, CardNum, Block) SELECT :CardID, :CardNum, 0 FROM RDB$DATABASE "
                 "WHERE NOT EXISTS (SELECT 1 FROM Cards WHERE CardID = :CardID)");
        q.ParamByName("CardID").SetInt64(a.AccID);
        q.ParamByName("CardNum").SetString(a.CardNum);
        q.ExecQuery();
    }
    tr.Commit();

    // The accounts as the new-account form saves them, each with its
    // opening document, its holder and its card.
    for (const TAccountPlan& a : kAccounts) {
        if (Count("SELECT COUNT(*) FROM Accounts WHERE AccID = " + std::to_string(a.AccID)) > 0) continue;
        backoffice::TNewAccount account;
        account.AccID = std::to_string(a.AccID);
        account.AccType = a.TypeID;
        account.LA = "0";
        account.Overdraft = "0";
        account.Holds = "0";
        account.Saldo = a.Saldo;
        account.LimTr = a.LimTr;
        account.Name = a.Name;
        account.CardID = std::to_string(a.AccID);
        TIBTransaction form(db_, kTpbReadCommitted);
        form.StartTransaction();
        backoffice::SaveNewAccount(form, account);
        form.Commit();
    }
}

int TShopDay::Count(const std::string& sql) {
    TIBTransaction tr(db_, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const int n = q.Eof() ? 0 : static_cast<int>(q.Fields(0).AsInt64());
    tr.Commit();
    return n;
}

Currency TShopDay::Money(const std::string& sql) {
    TIBTransaction tr(db_, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const Currency c = q.Eof() ? Currency() : q.Fields(0).AsCurrency();
    tr.Commit();
    return c;
}

std::string TShopDay::CardNum(std::int64_t accID) {
    for (const TAccountPlan& a : kAccounts)
        if (a.AccID == accID) return a.CardNum;
    return {};
}

int TShopDay::Z(int ecr) const {
    return z_[ecr];
}

void TShopDay::Begin() {
    firstDoc_ = Count("SELECT COALESCE(MAX(DocUniqID), 0) FROM DocH");
    firstCard_ = Count("SELECT COALESCE(MAX(TransID), 0) FROM DocCard");
    firstEvent_ = Count("SELECT COALESCE(MAX(TransID), 0) FROM EventCard");
    before_.clear();
    for (const TAccountPlan& a : kAccounts)
        before_.push_back(Money("SELECT Saldo FROM Accounts WHERE AccID = " + std::to_string(a.AccID)));
    // Each register goes on with the Z report number after the last one
    // posted.
    for (int ecr : {kCounter, kCafe, kRestaurant}) {
        z_[ecr] = Count("SELECT COALESCE(MAX(ObrabNulirane), 0) FROM Kasi WHERE LogNo = " + std::to_string(ecr)) + 1;
        startDocs_[static_cast<std::size_t>(ecr)] = Documents(ecr);
    }
    for (int ecr : {kKitchen, kBar, kPastry, kFiscal})
        startTotals_[static_cast<std::size_t>(ecr)] = regs_.TotalsPrinted(ecr);
    bons_ = Count("SELECT COALESCE(MAX(Bon), 0) FROM DocH");
}

int TShopDay::Documents(int ecr) {
    return Count("SELECT COUNT(*) FROM DocH WHERE Ecr = " + std::to_string(ecr) +
                 " AND DocUniqID > " + std::to_string(firstDoc_));
}

bool TShopDay::WaitDocuments(int ecr, int count) {
    return wait_([&] { return Documents(ecr) >= count; }, kStepMs);
}

bool TShopDay::CashSale() {
    const int docs = Documents(kCounter);
    regs_.Request(kCounter, SaleLine("0", "41", "1.20", "2"));
    regs_.Request(kCounter, SaleLine("0", "42", "2.15", "1"));
    regs_.Request(kCounter, Cash("4.55", ++bons_, z_[kCounter]));
    return WaitDocuments(kCounter, docs + 1);
}

bool TShopDay::CardSale() {
    const int docs = Documents(kCafe);
    const std::string paid = "SELECT COUNT(*) FROM DocCard WHERE AccID = " + std::to_string(kPrepaid) +
                             " AND TransID > " + std::to_string(firstCard_);
    const int payments = Count(paid);
    regs_.Request(kCafe, SaleLine("0", "11", "2.00", "2"));
    regs_.Request(kCafe, SaleLine("0", "31", "3.00", "1"));
    regs_.Request(kCafe, CardPaymentRequest(CardNum(kPrepaid), "7.00", ""));
    if (!wait_([&] { return Count(paid) > payments; }, kStepMs)) return false;
    regs_.Request(kCafe, ReceiptPaymentRecord({.Kind = 1, .OperNo = "1", .Bon = std::to_string(++bons_),
                                               .Z = std::to_string(z_[kCafe]), .Base = "7.00", .Amounts = {"7.00"},
                                               .Paid = "7.00"}));
    return WaitDocuments(kCafe, docs + 1);
}

bool TShopDay::RefusedCard() {
    const int docs = Documents(kCounter);
    const std::string refused = "SELECT COUNT(*) FROM EventCard WHERE ErrCode <> 0 AND TransID > " +
                                std::to_string(firstEvent_);
    const int refusals = Count(refused);
    regs_.Request(kCounter, SaleLine("0", "42", "2.15", "5"));
    regs_.Request(kCounter, CardPaymentRequest(CardNum(kLimited), "10.75", ""));
    if (!wait_([&] { return Count(refused) > refusals; }, kStepMs)) return false;
    regs_.Request(kCounter, Cash("10.75", ++bons_, z_[kCounter]));
    return WaitDocuments(kCounter, docs + 1);
}

bool TShopDay::DiscountSale() {
    const int docs = Documents(kCafe);
    const std::string given = "SELECT COUNT(*) FROM DocCard WHERE DocType BETWEEN 50 AND 69 AND TransID > " +
                              std::to_string(firstCard_);
    const int discounts = Count(given);
    regs_.Request(kCafe, SaleLine("0", "22", "15.50", "1"));
    regs_.Request(kCafe, SaleLine("0", "21", "4.50", "1"));
    regs_.Request(kCafe, CardDiscountRequest(CardNum(kDiscounted), "20.00", ""));
    if (!wait_([&] { return Count(given) > discounts; }, kStepMs)) return false;
    // The register takes the answered percentage off the receipt.
    regs_.Request(kCafe, SurchargeLine("1", "20.00", "-10.00"));
    regs_.Request(kCafe, Cash("18.00", ++bons_, z_[kCafe]));
    return WaitDocuments(kCafe, docs + 1);
}

bool TShopDay::TableOrders() {
    const std::string z = std::to_string(z_[kRestaurant]);
    regs_.Request(kRestaurant, SaleLine("0", "21", "4.50", "2"));
    regs_.Request(kRestaurant, SaleLine("0", "22", "15.50", "1"));
    regs_.Request(kRestaurant, SaleLine("0", "11", "2.00", "2"));
    regs_.Request(kRestaurant, OrderRecord({.OperNo = "2", .Smetka = "7", .Masa = "5", .Z = z, .Total = "28.50"}));
    regs_.Request(kRestaurant, SaleLine("0", "31", "3.00", "2"));
    regs_.Request(kRestaurant, OrderRecord({.OperNo = "2", .Smetka = "7", .Masa = "5", .Z = z, .Total = "6.00"}));
    // Both orders posted and done by every department: the kitchen and
    // the bar print the first, the pastry counter the second.
    return wait_([&] { return OrdersDone(5) == 2; }, kStepMs);
}

int TShopDay::OrdersDone(int masa) {
    const int departments = (1 << kKitchen) | (1 << kBar) | (1 << kPastry);
    return Count("SELECT COUNT(*) FROM OrderH WHERE Ecr = " + std::to_string(kRestaurant) +
                 " AND Masa = " + std::to_string(masa) + " AND BIN_AND(OPrnObrab, " + std::to_string(departments) +
                 ") = " + std::to_string(departments));
}

bool TShopDay::Bill() {
    const int docs = Documents(kRestaurant);
    regs_.Request(kRestaurant,
                  BillPaymentRecord({.Kind = 0, .OperNo = "2", .Smetka = "7", .Masa = "5", .Bon = std::to_string(++bons_),
                                     .Z = std::to_string(z_[kRestaurant]), .Base = "34.50", .Amounts = {"34.50"},
                                     .Paid = "34.50"}));
    return WaitDocuments(kRestaurant, docs + 1);
}

bool TShopDay::SilentCounter() {
    const int counter = Documents(kCounter), cafe = Documents(kCafe);
    regs_.Silent(kCounter, true);
    regs_.Request(kCounter, SaleLine("0", "41", "1.20", "3"));
    regs_.Request(kCounter, Cash("3.60", ++bons_, z_[kCounter]));
    // The café is served meanwhile.
    regs_.Request(kCafe, SaleLine("0", "12", "1.50", "1"));
    regs_.Request(kCafe, Cash("1.50", ++bons_, z_[kCafe]));
    const bool cafeServed = WaitDocuments(kCafe, cafe + 1);
    const bool counterWaited = Documents(kCounter) == counter;
    regs_.Silent(kCounter, false);
    return cafeServed && counterWaited && WaitDocuments(kCounter, counter + 1);
}

bool TShopDay::OpenOrder() {
    regs_.Request(kRestaurant, SaleLine("0", "12", "1.50", "2"));
    regs_.Request(kRestaurant, OrderRecord({.OperNo = "2", .Smetka = "8", .Masa = "8",
                                            .Z = std::to_string(z_[kRestaurant]), .Total = "3.00"}));
    return wait_([&] { return OrdersDone(8) == 1; }, kStepMs);
}

bool TShopDay::ZReport() {
    // The first receipt after the Z report carries the next number; the
    // order left open under the old one becomes a document of its own.
    const int docs = Documents(kRestaurant);
    ++z_[kRestaurant];
    regs_.Request(kRestaurant, SaleLine("0", "41", "1.20", "1"));
    regs_.Request(kRestaurant, Cash("1.20", ++bons_, z_[kRestaurant]));
    return WaitDocuments(kRestaurant, docs + 2);
}

bool TShopDay::FiscalReceiptsDone() {
    // Printed (neither waiting nor with a sale at the fiscal register or in
    // doubt), and the fiscal register's receipts closed into its own
    // documents (nothing of it left staged).
    return wait_(
        [&] {
            return Count("SELECT COUNT(*) FROM DocH WHERE FiscPrinted <> 1 AND Ecr IN (1, 2, 3) AND DocUniqID > " +
                         std::to_string(firstDoc_)) == 0 &&
                   Count("SELECT COUNT(*) FROM TrnLines WHERE Ecr = " + std::to_string(kFiscal)) == 0;
        },
        kStepMs * 2);
}

bool TShopDay::Run(std::string* failed) {
    struct TStep {
        const char* Name;
        bool (TShopDay::*Do)();
    };
    const TStep steps[] = {
        {"a cash sale on the counter", &TShopDay::CashSale},
        {"a card payment in the cafe", &TShopDay::CardSale},
        {"a refused card on the counter", &TShopDay::RefusedCard},
        {"a discount in the cafe", &TShopDay::DiscountSale},
        {"two orders for table 5 and their tickets", &TShopDay::TableOrders},
        {"table 5's bill", &TShopDay::Bill},
        {"the counter not answering for a while", &TShopDay::SilentCounter},
        {"an order for table 8 left open", &TShopDay::OpenOrder},
        {"the restaurant's Z report", &TShopDay::ZReport},
        {"the fiscal receipts", &TShopDay::FiscalReceiptsDone},
    };
    for (const TStep& s : steps)
        if (!(this->*s.Do)()) {
            if (failed) *failed = s.Name;
            return false;
        }
    return true;
}

TDaySummary TShopDay::Summary(int exportedRows, const std::string& exportFile) {
    TDaySummary s;
    const std::string day = " AND DocUniqID > " + std::to_string(firstDoc_);
    for (int ecr : {kCounter, kCafe, kRestaurant}) {
        const std::string where = " FROM DocH WHERE Ecr = " + std::to_string(ecr) + day;
        s.Registers.push_back({ecr, Count("SELECT COUNT(*)" + where), Money("SELECT COALESCE(SUM(SumTotal), 0)" + where)});
    }
    const std::string cards = " FROM DocCard WHERE TransID > " + std::to_string(firstCard_);
    s.CardPayments = Count("SELECT COUNT(*)" + cards + " AND DocType BETWEEN 1 AND 49");
    s.CardMoney = Money("SELECT COALESCE(SUM(Suma), 0)" + cards + " AND DocType BETWEEN 1 AND 49");
    s.Discounts = Count("SELECT COUNT(*)" + cards + " AND DocType BETWEEN 50 AND 69");
    s.Refusals = Count("SELECT COUNT(*) FROM EventCard WHERE ErrCode <> 0 AND TransID > " + std::to_string(firstEvent_));
    for (std::size_t k = 0; k < std::size(kAccounts); ++k) {
        const TAccountPlan& a = kAccounts[k];
        s.Accounts.push_back({a.AccID, a.Name, k < before_.size() ? before_[k] : Currency(),
                              Money("SELECT Saldo FROM Accounts WHERE AccID = " + std::to_string(a.AccID))});
    }
    for (const TDepartmentPlan& d : kDepartments)
        s.Departments.push_back(
            {d.DepNo, regs_.TotalsPrinted(d.DepNo) - startTotals_[static_cast<std::size_t>(d.DepNo)]});
    const std::string sales = " AND Ecr IN (1, 2, 3)";
    s.DocumentsOfTheDay = Count("SELECT COUNT(*) FROM DocH WHERE 1 = 1" + sales + day);
    s.FiscalReceipts = Count("SELECT COUNT(*) FROM DocH WHERE FiscPrinted = 1" + sales + day);
    s.ZReportOrders = Count("SELECT COUNT(*) FROM DocH WHERE DocSrvId = 0 AND Ecr = 3" + day);
    s.ExportedRows = exportedRows;
    s.ExportFile = exportFile;
    return s;
}

std::string TShopDay::Table(const TDaySummary& s) {
    const char* names[] = {"", "counter", "cafe", "restaurant"};
    std::ostringstream out;
    char line[160];
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(line, sizeof line, fmt, args...);
        out << line << "\n";
    };
    put("%-34s %8s %10s", "Register", "receipts", "takings");
    for (const auto& r : s.Registers)
        put("  ECR %d %-26s %8d %10s", r.Ecr, names[r.Ecr], r.Receipts, r.Total.ToString().c_str());
    put("%-34s %8d %10s", "Card payments", s.CardPayments, s.CardMoney.ToString().c_str());
    put("%-34s %8d", "Card discounts", s.Discounts);
    put("%-34s %8d", "Cards refused", s.Refusals);
    put("%-34s %8s %10s", "Account", "before", "after");
    for (const auto& a : s.Accounts)
        put("  %lld %-27s %8s %10s", static_cast<long long>(a.AccID), a.Name.c_str(), a.Before.ToString().c_str(),
            a.After.ToString().c_str());
    put("%-34s %8s", "Order tickets printed", "tickets");
    for (const auto& d : s.Departments)
        put("  department %d on ECR %-13d %8d", d.DepNo, d.DepNo, d.Tickets);
    put("%-34s %8d of %d", "Fiscal receipts on ECR 9", s.FiscalReceipts, s.DocumentsOfTheDay);
    put("%-34s %8d", "Open orders closed by the Z report", s.ZReportOrders);
    put("%-34s %8d", "Rows exported", s.ExportedRows);
    out << "  into " << s.ExportFile << "\n";
    return out.str();
}
