#include "receiptrelay/ReceiptRelay.h"

#include "common/KasiDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/NumberFloor.h"
#include "common/ServerProtocol.h"

#include <cstdio>

TReceiptRelay::TReceiptRelay(TIBDatabase& db, TRecordPump::TSend send, TRecordPump::TPostNext postNext)
    : send_(send), postNext_(postNext), docs_(db), fiscal_(db, docs_.StagingQuery()),
      pump_(docs_, fiscal_, send, postNext) {}

void TReceiptRelay::SetKeepFile(const std::string& path) {
    keep_ = std::make_unique<TReceiptKeep>(path);
    pump_.SetKeep(keep_.get());
}

void TReceiptRelay::SetPrintedFile(const std::string& path) {
    printed_ = std::make_unique<TPrintedDocs>(path);
    pump_.SetPrinted(printed_.get());
}

void TReceiptRelay::Resume() {
    if (printed_ && printed_->HighestNumber() > 0) {
        try {
            RaiseGenerator(docs_.Database(), kDocNumberGenerator, printed_->HighestNumber());
        } catch (const std::exception& e) {
            WriteLogException("RaiseDocumentNumbers", e);
        }
    }
    pump_.Resume();
}

bool TReceiptRelay::PrintedBefore(int docUniqID, const std::string& place) {
    if (!printed_) return false;
    std::optional<TPrintedIdentity> doc;
    try {
        doc = docs_.Identity(docUniqID);
    } catch (const std::exception& e) {
        WriteLogException(place + " - Selecting H Params", e);
        return false; // the header read that follows meets the same fault
    }
    if (!doc || !printed_->WasPrinted(*doc)) return false;
    if (!docs_.MarkPrintedBefore(docUniqID))
        return true; // not printed now either; the next search tries again
    WriteLog(
        "Document " + std::to_string(docUniqID) + " (receipt " + std::to_string(doc->Bon) +
            " of ECR " + std::to_string(doc->Ecr) + ", server document " +
            std::to_string(doc->DocSrvID) +
            ") was printed before the database was restored: marked printed, not printed again",
        0);
    return true;
}

std::string TReceiptRelay::HandlerName() const {
    return Mode().Summarized ? "SockClientDataInSummarized" : "SockClientDataInDetailed";
}

bool TReceiptRelay::HandleMessage(const TServerMsg& msg) {
    if (msg.Set == SET_ORDER && msg.Cop == COP_ORDER_REQ) {
        HandleRequest(msg);
        return true;
    }
    if (msg.Set == SET_PRINT) {
        switch (msg.Cop) {
        case COP_FP_SALE:
        case COP_FP_TEXT:
        case COP_FP_TOTAL:
        case COP_FP_PERCENT:
        case COP_FP_FINISH:
        case COP_FP_N:
            pump_.HandleResult(msg);
            return true;
        case COP_NOTIFY:
            pump_.HandleNotice(msg);
            return true;
        default:
            break;
        }
    }
    return false;
}

void TReceiptRelay::Answer(int ecr, TRequestAnswer answer) {
    const bool locked = Mode().KeyboardLocked;
    send_(SET_ORDER, COP_ANSWER, ecr, RequestAnswerText(answer, locked));
    // With an active keyboard the fiscal ECR asked itself and prints why
    // nothing comes; a busy pump prints nothing in between.
    if (locked || answer == TRequestAnswer::Found || pump_.Busy()) return;
    pump_.Append(answer == TRequestAnswer::Invalid ? InvalidNotice(locked) : NotFoundNotice(locked));
}

void TReceiptRelay::HandleRequest(const TServerMsg& msg) {
    const std::string place = HandlerName() + (Mode().KeyboardLocked ? "<old ECR>" : "<new ECR>");
    const auto code = ParseRequestCode(GetField(msg.Buff, 3));
    if (!code) return Answer(msg.Ecr, TRequestAnswer::Invalid);
    std::vector<int> docs;
    try {
        docs = docs_.UnprintedByReceipt(code->Bon, code->Ecr);
    } catch (const std::exception& e) {
        WriteLogException(place + " - Selecting DUID", e);
        docs_.EndComposition();
        return; // no answer: the server lets the request time out
    }
    if (docs.empty()) {
        LogInDoubt(code->Bon, code->Ecr, place);
        docs_.EndComposition();
        return Answer(msg.Ecr, TRequestAnswer::NotFound);
    }
    // A document being printed already is not queued a second time.
    auto next = std::find_if(docs.begin(), docs.end(), [this](int d) { return !pump_.Holds(d); });
    if (next == docs.end()) {
        docs_.EndComposition();
        return Answer(msg.Ecr, TRequestAnswer::Found);
    }
    switch (Compose(*next, TReceiptPath::Request, place)) {
    case TComposed::Failed:
        return;
    case TComposed::NothingLeft:
        return Answer(msg.Ecr, TRequestAnswer::NotFound);
    case TComposed::Queued:
        break;
    }
    Answer(msg.Ecr, TRequestAnswer::Found);
}

void TReceiptRelay::NextReceipt() {
    if (pump_.Busy() || !docs_.Database().Connected()) return;
    ComposeNext();
    pump_.Flush(); // the last receipt's marking, when no record went out to carry it
}

void TReceiptRelay::ComposeNext() {
    const std::string place = Mode().Summarized ? "NewReceiptSummarized" : "NewReceiptDetailed";
    std::optional<int> doc;
    try {
        doc = docs_.NextAutomatic(Mode().CommandingEcrs, [this](int d) {
            return pump_.LeftUnprinted(d) || pump_.Holds(d);
        });
    } catch (const std::exception& e) {
        WriteLogException(place + " - Selecting DUID", e);
    }
    if (!doc) {
        docs_.EndComposition();
        return;
    }
    if (Compose(*doc, TReceiptPath::Automatic, place) == TComposed::NothingLeft) postNext_();
}

TReceiptRelay::TComposed TReceiptRelay::Compose(int docUniqID, TReceiptPath path, const std::string& place) {
    const TRelayMode& mode = Mode();
    if (PrintedBefore(docUniqID, place)) {
        docs_.EndComposition();
        return TComposed::NothingLeft;
    }
    std::optional<TReceiptDoc> doc;
    try {
        doc = docs_.ReadHeader(docUniqID);
    } catch (const std::exception& e) {
        WriteLogException(place + " - Selecting H Params", e);
        docs_.EndComposition();
        return TComposed::Failed;
    }
    if (doc && !mode.Summarized) {
        try {
            // A locked keyboard sells the surcharge as an item, once: not
            // again when an earlier receipt printed some of the lines.
            docs_.ReadLines(*doc, mode.KeyboardLocked && !doc->Nadbavki.IsZero());
        } catch (const std::exception& e) {
            WriteLogException(place + " - Selecting PLUs", e);
            docs_.EndComposition();
            return TComposed::Failed;
        }
    }
    if (!doc || (!mode.Summarized && doc->Lines.empty())) {
        pump_.MarkDocument(docUniqID);
        docs_.EndComposition();
        return TComposed::NothingLeft;
    }
    TComposeSettings settings;
    settings.KeyboardLocked = mode.KeyboardLocked;
    settings.Summarized = mode.Summarized;
    settings.ModelKind = ModelKind(mode.FiscalModel);
    settings.DecPoint = mode.FiscalDecPoint;
    settings.Summary = mode.Summary;
    settings.DefTaxGroup = mode.DefTaxGroup;
    const std::vector<TRelayRecord> records = ComposeReceipt(*doc, settings, path);
    docs_.EndComposition();
    pump_.Append(records);
    return TComposed::Queued;
}

void TReceiptRelay::LogInDoubt(int bon, int ecr, const std::string& place) {
    try {
        for (int doc : docs_.InDoubtByReceipt(bon, ecr))
            WriteLog("Receipt " + std::to_string(bon) + " of ECR " + std::to_string(ecr) + " not printed: document " +
                         std::to_string(doc) + " has a sale in doubt, which the operator settles first",
                     0);
    } catch (const std::exception& e) {
        WriteLogException(place + " - Selecting DUID", e);
    }
}

bool TReceiptRelay::ReadSalesInDoubt(bool log) {
    std::vector<TSaleInDoubt> sales;
    try {
        sales = docs_.SalesInDoubt();
    } catch (const std::exception& e) {
        WriteLogException("ReadSalesInDoubt", e);
        docs_.EndComposition();
        return false;
    }
    inDoubt_.clear();
    for (TSaleInDoubt& s : sales) {
        if (pump_.AwaitsResult(s)) continue; // at the server now: its result is still to come
        if (log)
            WriteLog("Sale in doubt, " + SaleInDoubtText(s) +
                         ": it went to the fiscal ECR and its result never came; the operator settles it",
                     0);
        inDoubt_.push_back(std::move(s));
    }
    return true;
}

bool TReceiptRelay::SettleInDoubt(const TSaleInDoubt& sale, bool printed, bool printNow) {
    const bool settled = docs_.SettleInDoubt(sale, printed);
    if (settled)
        WriteLog(std::string("Sale in doubt settled as ") + (printed ? "printed" : "not printed") + ", " +
                     SaleInDoubtText(sale),
                 0);
    if (settled && !printed && printNow && !pump_.Holds(sale.DocUniqID))
        Compose(sale.DocUniqID, TReceiptPath::Automatic, "SettleInDoubt");
    // What is left of the document waits for the automatic print no more.
    else if (settled && Mode().AutoPrint)
        postNext_();
    ReadSalesInDoubt(false);
    return settled;
}

void LogServerError(const TServerMsg& msg, bool summarized) {
    if (msg.Set == SET_SERVER || msg.Err == ERR_NONE) return;
    char line[128];
    std::snprintf(line, sizeof line, "ERROR in %s: ECR: %d Set: %d Cop: %d Err: %d RBuff: ",
                  summarized ? "SockClientDataInSummarized" : "SockClientDataInDetailed", msg.Ecr, msg.Set,
                  msg.Cop, msg.Err);
    WriteLog(line + msg.Buff, 0);
}
