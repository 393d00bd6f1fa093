#include "receiptrelay/RelayService.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/PrmProc.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/ModulePath.h"
#include "platform/NumText.h"
#include "receiptrelay/RelayDocs.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace {

TStopReasons RelayStopReasons() {
    TStopReasons r;
    r.OldServer = TRelayService::kOldServer;
    return r;
}

// DEFTAXG:<n>, held in 16 bits; a value that is not a number keeps 2.
int DefTaxGroupSwitch() {
    std::string value;
    int n = 0;
    if (!GetParam("DEFTAXG", value) || !TryStrToInt(value, n)) return 2;
    return static_cast<std::int16_t>(n);
}

} // namespace

TRelayService::TRelayService(TRelayConfig& config, QObject* parent)
    : TTrayService(config.Store,
                   TServiceIdentity{"receiptrelay", "RECEIPTRELAY", "RECEIPTRELAY", kRequiredDbVersion, true, false,
                                    TFileVersionRec{1, 0, 8, 1}, RelayStopReasons()},
                   parent),
      config_(config), defTaxGroup_(DefTaxGroupSwitch()),
      relay_(Database(), [this](std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
          Send(set, cop, ecr, buff);
      }, [this] { PostNextReceipt(); }),
      events_(Database()) {
    relay_.SetKeepFile(ChangeFileExt(config.Store.FileName(), ".jnl"));
    relay_.SetPrintedFile(ChangeFileExt(config.Store.FileName(), ".prn"));
    events_.Events = {"NEW_DOC"};
    events_.OnEventAlert = [this](const std::string&, int) { PostNextReceipt(); };
}

TRelayService::~TRelayService() = default;

void TRelayService::PostNextReceipt() {
    QTimer::singleShot(0, this, [this] {
        if (Running()) relay_.NextReceipt();
    });
}

std::vector<TServiceMenuItem> TRelayService::MenuItems() const {
    return {
        {scPassword, "miPassword", Ansi("Паро&ла"), 1, 410, true, true, false},
        {scServer, "miServer", Ansi("Касов с&ървър"), 3, 430, true, true, false},
        {cmECRs, "miECRs", Ansi("Командващи &апарати"), 4, 440, true, true, false},
        {cmFiscEcr, "miFiscEcr", Ansi("&Фискален апарат"), 5, 450, true, true, false},
        {cmAutoFisc, "miAutoFisc", Ansi("&Режим на печат"), 0, 460, true, true, false},
        {scLanguage, "miLanguage", Ansi("&Език"), 11, 470, false, true, true},
        {scStatus, "miState", Ansi("Стат&ус"), 10, 500, false, false, true},
        {scHelp, "miHelp", Ansi("&Помощ"), 6, 600, false, false, false},
        {scStartStop, "miStartStop", StartStopCaption(false), 7, 700, true, false, true},
        {scExit, "miIzhod", Ansi("И&зход"), 9, 800, true, false, false},
    };
}

std::vector<TStatusField> TRelayService::StatusFields() const {
    std::vector<TStatusField> fields = TTrayService::StatusFields();
    fields[0].Text += " - " + Ansi(Record().AutoPrint ? "АВТОМАТИЧЕН ПЕЧАТ" : "ЗАЯВКА ЗА ПЕЧАТ");
    std::vector<TStatusField> own;
    if (UsesCommandingEcrs())
        own.push_back(EcrsStatusField("eTerminals", Ansi("Командващи апарати:"), Record().CommandingEcrs,
                                      Ansi("НЯМА ИЗБРАНИ!")));
    if (Record().FiscalEcr == 0)
        own.push_back({"eFPrn", Ansi("Фискален апарат:"), Ansi("НЯМА ИЗБРАН!"), false});
    else
        own.push_back({"eFPrn", Ansi("Фискален апарат:"), std::to_string(Record().FiscalEcr), true});
    // The sales in doubt, each to be settled in the window.
    const std::vector<TSaleInDoubt>& doubts = relay_.SalesInDoubt();
    std::string doubtText = doubts.empty() ? Ansi("НЯМА") : std::to_string(doubts.size()) + ": ";
    for (std::size_t i = 0; i < doubts.size(); ++i)
        doubtText += (i ? "; " : "") + InDoubtText(doubts[i]);
    own.push_back({"eDoubt", Ansi("Под съмнение:"), doubtText, doubts.empty()});
    fields.insert(fields.begin() + 1, own.begin(), own.end());
    return fields;
}

std::string TRelayService::InDoubtText(const TSaleInDoubt& sale) {
    std::string text = Ansi("Док. ") + std::to_string(sale.DocUniqID) + Ansi(" (бон ") + std::to_string(sale.Bon) +
                       Ansi(", ЕКР ") + std::to_string(sale.Ecr) + "): ";
    if (!sale.Line) return text + Ansi("обобщаваща продажба ") + sale.Amount.ToString(2);
    const TLineKey& k = *sale.Line;
    return text + Ansi("арт. ") + (k.Plu ? std::to_string(*k.Plu) : std::string("-")) + ", " +
           sale.Qty.ToString(3) + " x " + (k.Cena ? k.Cena->ToString(2) : std::string("-"));
}

bool TRelayService::SettleInDoubt(const TSaleInDoubt& sale, bool printNow) {
    if (!DatabaseConnected()) return false;
    const bool settled = relay_.SettleInDoubt(sale, !printNow, printNow && Running());
    emit StateChanged();
    return settled;
}

std::string TRelayService::StopMessage(int reason) const {
    switch (reason) {
    case kReasonNoFiscalEcr:
        return Ansi("Не е избран фискален апарат");
    case kNoCommandingEcrs:
        return Ansi("Няма комадващи апарати");
    case kReasonBadModel:
        return Ansi("Некоректен модел на фискалния апарат");
    case kReasonFiscalEcrUnknown:
        return Ansi("Фискалният апарат не е описан в базата данни");
    case kReasonFiscalEcrError:
        return Ansi("Грешка при определяне на параметрите\r\nна фискалния апарат");
    case kReasonNoSummaryItem:
        return Ansi("Обобщаващият артикул ") + std::to_string(Record().SummaryPlu) + Ansi(" не е намерен в БД");
    case kEcrsNotInDb:
        // The numbers as EcrSetToList writes them, without the leading "0, ".
        return Ansi("Неописани касови апарати в базата данни:\r\n") + EcrSetToList(missingEcrs_).substr(3);
    default:
        return TTrayService::StopMessage(reason);
    }
}

void TRelayService::SetFiscalEcr(int ecr, bool keyboardLocked) {
    Record().FiscalEcr = static_cast<std::uint8_t>(ecr);
    Record().KeyboardLocked = keyboardLocked ? 1 : 0;
    if (UsesCommandingEcrs()) Record().CommandingEcrs.Exclude(ecr);
}

int TRelayService::CheckStart() {
    const TRelaySettings& r = Record();
    TRelayMode mode;
    TFiscalEcrInfo fiscal;
    if (int reason = ReadFiscalEcr(Database(), r.FiscalEcr, fiscal); reason != 0) return reason;
    if (UsesCommandingEcrs() && r.CommandingEcrs.Empty()) return kNoCommandingEcrs;
    // A check that cannot read Kasi lets the start go on (it logged why).
    if (CheckECRsInDB(Database(), r.CommandingEcrs, missingEcrs_) && !missingEcrs_.Empty()) return kEcrsNotInDb;
    mode.Summary.Plu = r.SummaryPlu;
    mode.Summary.Name = DefaultSummaryName();
    if (r.Summarized)
        if (int reason = ReadSummaryItem(Database(), r.SummaryPlu, mode.Summary); reason != 0) return reason;
    mode.KeyboardLocked = r.KeyboardLocked != 0;
    mode.AutoPrint = r.AutoPrint != 0;
    mode.Summarized = r.Summarized != 0;
    mode.FiscalEcr = r.FiscalEcr;
    mode.FiscalModel = fiscal.Model;
    mode.FiscalDecPoint = fiscal.DecPoint;
    mode.DefTaxGroup = defTaxGroup_;
    mode.CommandingEcrs = r.CommandingEcrs;
    relay_.SetMode(mode);
    return 0;
}

void TRelayService::Connected() {
    // A new connection: the queue is empty and the server not yet identified.
    relay_.Reset();
    relay_.SetServerIdentified(false);
}

std::vector<TTakeStep> TRelayService::TakeSteps() const {
    const TRelaySettings& r = Record();
    std::vector<TTakeStep> steps{{SET_PRINT, r.FiscalEcr, r.FiscalSetPassword.Get()}};
    if (r.KeyboardLocked) {
        for (int ecr = NextEcrInSet(r.CommandingEcrs, 0); ecr != 0; ecr = NextEcrInSet(r.CommandingEcrs, ecr))
            steps.push_back({SET_ORDER, ecr, r.CommandingSetPassword.Get()});
    } else {
        steps.push_back({SET_ORDER, r.FiscalEcr, r.FiscalSetPassword.Get()});
    }
    return steps;
}

void TRelayService::TakeAnswered(const TServerMsg& reply) {
    LogServerError(reply, Mode().Summarized);
}

void TRelayService::Started() {
    relay_.SetServerIdentified(ServerIdentified());
    // A receipt a stop cut is ended first; what is left in doubt waits for the operator.
    relay_.Resume();
    relay_.ReadSalesInDoubt(true);
    if (!Mode().AutoPrint) return;
    if (!events_.Registered()) {
        try {
            events_.RegisterEvents();
        } catch (const std::exception& e) {
            WriteLogException("RegisterEvents", e);
        }
    }
    PostNextReceipt();
}

void TRelayService::DataIn(const TServerMsg& msg) {
    LogServerError(msg, Mode().Summarized);
    if (relay_.HandleMessage(msg)) return;
    if (msg.Set == SET_ORDER && msg.Cop == COP_DISC) {
        // A set released: one row of the database log.
        if (!log_) log_ = std::make_unique<TDBLogQuery>(Database());
        AddLogLine(*log_, msg.Ecr, StrToIntDef(GetField(msg.Buff, 1), 0), 0, SET_ORDER, COP_DISC, msg.Err,
                   ExtractFileName(ExecutablePath()) + " Answer COP_DISC:" + msg.Buff, 0, 0);
    }
}

void TRelayService::FinishWork(std::function<void()> done) {
    TRecordPump& pump = relay_.Pump();
    if (!Running() || !pump.Busy()) return done();
    WriteLog("Stop asked for while a receipt prints: it is printed to its end first, for up to " +
             std::to_string(kFinishReceiptMs / 1000) + " s");
    // Whichever comes first, the receipt's end or the bound, ends the wait.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        if (*once) std::exchange(*once, {})();
    };
    finishStop_ = finish;
    pump.FinishReceipt(finish);
    QTimer::singleShot(kFinishReceiptMs, this, [this, once, finish] {
        if (!*once) return;
        WriteLog("The receipt under way did not end within " + std::to_string(kFinishReceiptMs / 1000) +
                 " s: the relay stops without it");
        finish();
    });
}

void TRelayService::Stopped(int) {
    // A run that ended otherwise (the server went away) ends the wait too,
    // once the stop is through.
    if (auto finish = std::exchange(finishStop_, {})) QTimer::singleShot(0, this, finish);
}

void TRelayService::BeforeDisconnect() {
    relay_.Pump().Flush();
    relay_.Reset(); // the sale at the server, if any, stays in doubt
    relay_.ReadSalesInDoubt(false);
    relay_.Docs().CommitAll();
    events_.UnRegisterEvents();
    log_.reset();
}
