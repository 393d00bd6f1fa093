#include "receiptrelay/RecordPump.h"

#include "common/AddTrnLinesToDoc.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/NumText.h"
#include "receiptrelay/RelayResults.h"

#include <utility>

namespace {

// Item codes from here on go to the fiscal ECR as "1".
constexpr std::int64_t kLargestSentPlu = 999999999;

// How often a sale or text line the fiscal ECR did not execute goes out
// again inside its receipt.
constexpr int kRetries = 3;

} // namespace

TRecordPump::TRecordPump(TRelayDocs& docs, TFiscalDocs& fiscal, TSend send, TPostNext postNext)
    : docs_(docs), fiscal_(fiscal), send_(std::move(send)), postNext_(std::move(postNext)) {}

void TRecordPump::SetKeep(TReceiptKeep* keep) {
    keep_ = keep;
    fiscal_.SetKeep(keep);
}

void TRecordPump::Reset() {
    Flush(); // what was printed is marked and staged all the same
    // The server drops what it holds with the connection; whether the
    // fiscal ECR took the sale before is known to nobody.
    if (saleMarked_ && inFlight_)
        WriteLog("Sale in doubt, document " + std::to_string(inFlight_->DocUniqID) + ": " + inFlight_->Text +
                     " went to the fiscal ECR and its result never came",
                 0);
    queue_.clear();
    busy_ = false;
    inFlight_.reset();
    inFlightCop_ = 0;
    inFlightSeq_ = 0;
    inFlightIndex_ = -1;
    inFlightTries_ = 0;
    saleMarked_ = false;
    finishing_ = {};
    currentDoc_ = 0;
    cut_.clear();
    salePrinted_.clear();
    unprinted_.clear();
}

void TRecordPump::Append(const std::vector<TRelayRecord>& records) {
    if (finishing_) {
        if (!records.empty())
            WriteLog("Receipt of document " + std::to_string(records.front().DocUniqID) +
                         " not printed: the relay stops; the next run prints it",
                     0);
        return;
    }
    for (const TRelayRecord& r : records)
        queue_.push_back({r});
    if (busy_) return; // the running pump reaches them after the current receipt
    confirmedTotal_ = Currency();
    busy_ = true;
    PumpNextRecord();
}

bool TRecordPump::Holds(int docUniqID) const {
    if (docUniqID == 0) return false;
    if ((inFlight_ && inFlight_->DocUniqID == docUniqID) || endingDoc_ == docUniqID) return true;
    for (const TQueued& q : queue_)
        if (q.Record.DocUniqID == docUniqID) return true;
    return false;
}

bool TRecordPump::AwaitsResult(const TSaleInDoubt& sale) const {
    auto same = [&](const TRelayRecord& r) { return r.DocUniqID == sale.DocUniqID && r.Line == sale.Line; };
    return (saleMarked_ && inFlight_ && same(*inFlight_)) || (printedSale_ && same(*printedSale_));
}

void TRecordPump::Flush() {
    if (printedSale_) {
        docs_.ConfirmSold(*printedSale_);
        printedSale_.reset();
    }
    if (confirmed_) {
        fiscal_.Stage(*confirmed_);
        confirmed_.reset();
    }
    if (endingDoc_) {
        const int doc = *endingDoc_;
        endingDoc_.reset();
        EndOfReceipt(doc, endingSeq_);
    }
}

void TRecordPump::FinishReceipt(std::function<void()> done) {
    finishing_ = std::move(done);
    // Idle, or between two receipts: nothing to wait for.
    if (!busy_ || (!inFlight_ && (queue_.empty() || queue_.front().Record.DocUniqID != currentDoc_)))
        EndForTheStop();
}

void TRecordPump::EndForTheStop() {
    busy_ = false;
    inFlight_.reset();
    inFlightCop_ = 0;
    Flush();
    if (!queue_.empty())
        WriteLog("The relay stops after the receipt of document " + std::to_string(currentDoc_) + "; " +
                     std::to_string(queue_.size()) + " records of the next receipts wait for the next run",
                 0);
    std::exchange(finishing_, {})();
}

void TRecordPump::PumpNextRecord() {
    for (;;) {
        // A stop waits for the receipt under way, not for the next one.
        if (finishing_ && (queue_.empty() || queue_.front().Record.DocUniqID != currentDoc_))
            return EndForTheStop();
        if (queue_.empty()) {
            busy_ = false;
            inFlight_.reset();
            inFlightCop_ = 0;
            if (mode_.AutoPrint && endingDoc_) {
                // The next composition's first record goes out before this
                // receipt's document is marked (TReceiptRelay::NextReceipt).
                postNext_();
                return;
            }
            Flush();
            if (mode_.AutoPrint) postNext_();
            return;
        }
        TQueued next = std::move(queue_.front());
        queue_.pop_front();
        currentDoc_ = next.Record.DocUniqID;
        if (next.Record.Role == TRecordRole::Mark) {
            // Its marking waits until the next record is out.
            Flush();
            endingDoc_ = StrToIntDef(GetField(next.Record.Text.substr(2), 1), 0);
            endingSeq_ = next.Seq;
            continue;
        }
        inFlight_ = std::move(next.Record);
        inFlightSeq_ = next.Seq;
        inFlightIndex_ = next.Index;
        inFlightTries_ = next.Tries;
        // Kept before anything of it is marked or sent.
        BeginKept();
        if (SendRecord(*inFlight_)) {
            // The database work of the record before runs while this one prints.
            Flush();
            return; // its result goes on
        }
        if (keep_) keep_->Result(inFlightSeq_, inFlightIndex_, TKeptReceipt::kNotSent);
        inFlight_.reset();
        inFlightCop_ = 0;
        inFlightSeq_ = 0;
    }
}

void TRecordPump::BeginKept() {
    const int doc = inFlight_->DocUniqID;
    if (!keep_ || inFlightSeq_ || doc == 0) return; // a notice is no receipt
    // The receipt's records from its first one to its M record and the F
    // after it.
    std::vector<TRelayRecord> records{*inFlight_};
    std::size_t n = 0;
    bool marked = false;
    for (; n < queue_.size() && queue_[n].Record.DocUniqID == doc; ++n) {
        records.push_back(queue_[n].Record);
        if (queue_[n].Record.Role != TRecordRole::Mark) continue;
        if (n + 1 < queue_.size() && queue_[n + 1].Record.DocUniqID == doc && queue_[n + 1].Record.Text == "F;")
            records.push_back(queue_[++n].Record);
        ++n;
        marked = true;
        break;
    }
    if (!marked) return;
    const int seq = keep_->Begin(mode_.FiscalEcr, doc,
                                 {fiscalEcrSerial_, receiptOperNo_, receiptBon_, receiptZeroing_}, records);
    if (!seq) return;
    inFlightSeq_ = seq;
    inFlightIndex_ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        queue_[i].Seq = seq;
        queue_[i].Index = static_cast<int>(i) + 1;
    }
}

bool TRecordPump::SendRecord(const TRelayRecord& record) {
    const char letter = record.Text.empty() ? 0 : record.Text[0];
    const std::string rest = record.Text.size() > 2 ? record.Text.substr(2) : std::string();
    const std::string tail3 = identified_ ? ";;;" : "";
    switch (letter) {
    case 'P':
        return Send(COP_FP_TEXT, rest);
    case 'S': {
        // The surcharge goes with the sales of its receipt: with none printed
        // the register would sell it alone, and the next print sells it.
        if (record.Role == TRecordRole::Surcharge && salePrinted_.count(record.DocUniqID) == 0) {
            WriteLog("Surcharge of " + std::to_string(record.DocUniqID) + " not sold: no sale of it was printed", 0);
            return false;
        }
        std::string buff = rest;
        currentSale_.DocUniqID = StrToIntDef(CutField(buff, 1), -1);
        currentSale_.Plu = StrToInt64Def(CutField(buff, 1), -1);
        currentSale_.TaxGroup = StrToIntDef(GetField(buff, 6), mode_.DefTaxGroup);
        const std::int64_t plu = currentSale_.Plu;
        (void)InsertField(buff, plu <= kLargestSentPlu ? std::to_string(plu) : "1", 1);
        if (record.Role == TRecordRole::Sale) {
            // The sale printed before it leaves its doubt in the same commit.
            if (!docs_.MarkSold(record, printedSale_ ? &*printedSale_ : nullptr)) return false; // dropped
            printedSale_.reset();
            saleMarked_ = true;
        }
        return Send(COP_FP_SALE, buff + (identified_ ? ";;" : ""));
    }
    case 'T':
        return Send(COP_FP_TOTAL, rest + tail3);
    case 'C':
        return Send(COP_FP_PERCENT, rest + tail3);
    case 'N':
        return Send(COP_FP_N, rest);
    case 'F':
        return Send(COP_FP_FINISH, {});
    default:
        WriteLog("Unknown record dropped: " + record.Text, 0);
        return false;
    }
}

bool TRecordPump::Send(int cop, const std::string& buff) {
    std::string msg;
    if (!PackMsg(msg, SET_PRINT, static_cast<std::uint8_t>(cop), static_cast<std::uint8_t>(mode_.FiscalEcr),
                 0, {}, buff)) {
        WriteLog("Record too long for the server, dropped: " + buff, 0);
        if (cop == COP_FP_SALE) TakeBackSale();
        return false;
    }
    inFlightCop_ = cop;
    send_(SET_PRINT, static_cast<std::uint8_t>(cop), mode_.FiscalEcr, buff);
    return true;
}

void TRecordPump::HandleResult(const TServerMsg& msg) {
    if (msg.Set != SET_PRINT || !busy_ || !inFlight_ || msg.Cop != inFlightCop_ ||
        msg.Ecr != mode_.FiscalEcr)
        return; // not the result of the record at the server
    if (msg.Err == ERR_SET_NOT_YOURS) return GivenBack();
    if ((msg.Cop == COP_FP_SALE || msg.Cop == COP_FP_TEXT) && msg.Err != ERR_NONE && TryAgain(msg)) return;
    const bool locked = mode_.KeyboardLocked;
    switch (msg.Cop) {
    case COP_FP_SALE:
        SaleResult(msg);
        break;
    case COP_FP_TEXT:
        fiscalEcrSerial_ = ResultEcrSerial(msg, 6, 0);
        // A line missing from the header is better than one printed twice,
        // and leaves the sales of the receipt whole.
        if (msg.Err != ERR_NONE)
            WriteLog("Text line left out, Err " + std::to_string(msg.Err) + ": " + ReceiptLineText(*inFlight_), 0);
        break;
    case COP_FP_PERCENT:
        if (!locked && msg.Err == ERR_NONE) PercentResult(msg);
        break;
    case COP_FP_N:
        if (!locked) ReceiptNumbers(msg);
        break;
    default: // totals and the finish record ask for nothing
        break;
    }
    if (keep_) keep_->Result(inFlightSeq_, inFlightIndex_, msg.Err, msg.Cop == COP_FP_TEXT);
    inFlight_.reset();
    inFlightCop_ = 0;
    inFlightSeq_ = 0;
    PumpNextRecord();
}

void TRecordPump::HandleNotice(const TServerMsg& msg) {
    if (msg.Set != SET_PRINT || msg.Cop != COP_NOTIFY || !inFlight_ || inFlightCop_ != COP_FP_SALE ||
        msg.Ecr != mode_.FiscalEcr)
        return;
    // Refused on the line nine times: the fiscal ECR never took the block.
    if (msg.Err == ERR_BAD_LINE) TakeBackSale();
}

void TRecordPump::TakeBackSale() {
    if (!saleMarked_) return;
    saleMarked_ = false;
    docs_.UnmarkSold(*inFlight_);
}

// The server let the set go before it handed the record to the fiscal ECR
// (it stops): not printed, and nothing more goes out in this run; the next
// run takes the receipt up again with this record.
void TRecordPump::GivenBack() {
    WriteLog("Not handed to the fiscal ECR, the server let its set go: " + ReceiptLineText(*inFlight_) +
                 "; the receipt goes on in the next run",
             0);
    if (inFlightCop_ == COP_FP_SALE) TakeBackSale();
    if (keep_) keep_->Result(inFlightSeq_, inFlightIndex_, TKeptReceipt::kNotHanded, true);
    inFlight_.reset();
    inFlightCop_ = 0;
    inFlightSeq_ = 0;
    // Busy with nothing at the server until the connection goes.
}

// A sale or text line that did not print goes out again at once, inside
// its own receipt, while tries are left; so only what the fiscal ECR's own
// answer says it did not execute (its block counter stood, or it refused
// the block), never a record whose outcome is unknown (10: the ECR's ACK
// never came), which may have printed.
bool TRecordPump::TryAgain(const TServerMsg& msg) {
    if (msg.Err == ERR_TIMEOUT || inFlightTries_ >= kRetries) return false;
    WriteLog("Not executed by the fiscal ECR, Err " + std::to_string(msg.Err) + ", sent again: " +
                 ReceiptLineText(*inFlight_),
             0);
    if (msg.Cop == COP_FP_SALE) TakeBackSale();
    queue_.push_front({*inFlight_, inFlightSeq_, inFlightIndex_, inFlightTries_ + 1});
    inFlight_.reset();
    inFlightCop_ = 0;
    inFlightSeq_ = 0;
    PumpNextRecord();
    return true;
}

// "receipt 7 of ECR 3, document 12, line S;12;15;COLA;..." for the log.
std::string TRecordPump::ReceiptLineText(const TRelayRecord& record) {
    std::string receipt;
    try {
        if (const auto doc = docs_.ReadHeader(record.DocUniqID))
            receipt = "receipt " + std::to_string(doc->Bon) + " of ECR " + std::to_string(doc->Ecr) + ", ";
    } catch (const std::exception& e) {
        WriteLogException("ReceiptLineText", e);
    }
    docs_.EndComposition();
    return receipt + "document " + std::to_string(record.DocUniqID) + ", line " + record.Text;
}

void TRecordPump::SaleResult(const TServerMsg& msg) {
    if (msg.Err != ERR_NONE) {
        // Not printed after every try, or printed for all anyone knows: its
        // mark stays, in doubt, and its receipt is ended without it; the
        // document waits for the operator, so no later receipt sells it alone.
        const bool unknown = msg.Err == ERR_TIMEOUT;
        WriteLog(std::string(unknown ? "Sale in doubt, its outcome unknown (no ACK from the fiscal ECR)"
                                     : "Sale not executed by the fiscal ECR after " + std::to_string(kRetries + 1) +
                                           " tries, left in doubt for the operator") +
                     ", Err " + std::to_string(msg.Err) + ": " + ReceiptLineText(*inFlight_),
                 0);
        saleMarked_ = false;
        cut_.insert(inFlight_->DocUniqID);
        return;
    }
    // Its block counter moved on: it printed the sale, whatever the notice
    // said. The sale is no longer in doubt once the next record is out.
    if (inFlight_->Role == TRecordRole::Sale) printedSale_ = *inFlight_;
    saleMarked_ = false;
    if (inFlight_->Role == TRecordRole::Surcharge) return SurchargeResult(msg);
    salePrinted_.insert(inFlight_->DocUniqID);
    const auto sale = ReadSaleResult(msg, mode_.KeyboardLocked);
    if (!sale) {
        WriteLog("Sale printed but not staged, its amounts pass a staged line: " + msg.Buff, 0);
        return;
    }
    const bool decimals = mode_.FiscalDecPoint != 0;
    Confirm(TStagedLine{msg.Ecr, decimals, sale->DocSrvID, sale->DocLine, currentSale_.Plu, sale->Price,
                        sale->Qty, kTrnCodeItem, currentSale_.TaxGroup});
    confirmedTotal_ += TrnLineTotal(sale->Price, sale->Qty, decimals);
}

void TRecordPump::Confirm(TStagedLine line) {
    line.KeptSeq = inFlightSeq_;
    if (keep_) keep_->Confirmed(inFlightSeq_, inFlightIndex_, line);
    confirmed_ = line;
}

// The surcharge a locked-keyboard ECR sold as item 0: staged as a share of
// the sales it confirmed in the receipt.
void TRecordPump::SurchargeResult(const TServerMsg& msg) {
    const auto share = ReadSurchargeResult(msg, confirmedTotal_);
    if (!share) {
        WriteLog("Surcharge not staged (no confirmed sale, or no share of them): " + msg.Buff, 0);
        return;
    }
    Confirm(TStagedLine{msg.Ecr, mode_.FiscalDecPoint != 0, share->DocSrvID, share->DocLine, 0, confirmedTotal_,
                        share->Fraction, kTrnCodeSurcharge, 0});
}

void TRecordPump::PercentResult(const TServerMsg& msg) {
    const auto share = ReadPercentResult(msg, confirmedTotal_);
    if (!share) {
        WriteLog("Percentage not staged: " + msg.Buff, 0);
        return;
    }
    Confirm(TStagedLine{msg.Ecr, mode_.FiscalDecPoint != 0, share->DocSrvID, share->DocLine, 0, confirmedTotal_,
                        share->Fraction, kTrnCodeSurcharge, 0});
}

// The N result carries the fiscal ECR's request: its operator, receipt and
// zeroing numbers.
void TRecordPump::ReceiptNumbers(const TServerMsg& msg) {
    fiscalEcrSerial_ = ResultEcrSerial(msg, 1, -1);
    // A result without the numbers (a refusal with an empty Buff) changes
    // nothing: the next document keeps the numbers of the last receipt.
    const auto numbers = ReadReceiptNumbers(msg, identified_);
    if (!numbers) {
        WriteLog("N result without receipt numbers, Err " + std::to_string(msg.Err) + ": " + msg.Buff, 0);
        return;
    }
    receiptOperNo_ = numbers->OperNo;
    receiptBon_ = numbers->Bon;
    receiptZeroing_ = numbers->Zeroing;
    if (keep_) keep_->Numbers(inFlightSeq_, {fiscalEcrSerial_, receiptOperNo_, receiptBon_, receiptZeroing_});
    try {
        docs_.UpdateZeroing(msg.Ecr, receiptZeroing_);
    } catch (const std::exception& e) {
        WriteLogException("UpdateZeroing", e);
    }
}

bool TRecordPump::MarkDocument(int docUniqID) {
    const bool printed = mode_.Summarized ? docs_.MarkDocSummarized(salePrinted_.count(docUniqID) != 0)
                                          : docs_.MarkDocDetailed(docUniqID);
    salePrinted_.erase(docUniqID);
    if (printed && printed_) {
        try {
            if (const auto doc = docs_.Identity(docUniqID)) printed_->Printed(*doc);
        } catch (const std::exception& e) {
            WriteLogException("NotePrinted", e);
        }
    }
    if (printed)
        unprinted_.erase(docUniqID);
    else
        unprinted_.insert(docUniqID);
    return printed;
}

void TRecordPump::EndOfReceipt(int docUniqID, int seq) {
    if (cut_.erase(docUniqID)) {
        // Ended without a record that may have printed: the operator says.
        WriteLog("Receipt of document " + std::to_string(docUniqID) +
                     " ended without all it was to print: the document is in doubt",
                 0);
        docs_.MarkDocInDoubt(docUniqID);
        salePrinted_.erase(docUniqID);
        unprinted_.insert(docUniqID);
    } else {
        MarkDocument(docUniqID);
    }
    if (keep_) keep_->Marked(seq);
    confirmedTotal_ = Currency();
    fiscal_.CloseReceipt(FiscalDocOf(docUniqID, seq));
}

// The printed receipt becomes a document of the fiscal ECR, tied to the
// printed one by its negative number; with an active keyboard and print on
// request its lines are only staged (the fiscal ECR's own close posts them).
TFiscalDoc TRecordPump::FiscalDocOf(int docUniqID, int seq) const {
    TFiscalDoc d;
    d.KeptSeq = seq;
    d.Make = mode_.AutoPrint || mode_.KeyboardLocked;
    d.DocSrvID = -docUniqID;
    d.Ecr = mode_.FiscalEcr;
    d.EcrID = fiscalEcrSerial_;
    d.Nulirane = receiptZeroing_;
    d.OperNo = receiptOperNo_;
    d.Bon = receiptBon_;
    return d;
}

// --- Taking up what a stop left --------------------------------------------------

void TRecordPump::Resume() {
    if (!keep_ || busy_) return;
    fiscal_.Clear(); // what waited is in the journal
    for (TKeptReceipt& kept : keep_->Load()) {
        try {
            const bool linesWaiting = RecoverLines(kept);
            if (kept.Marked)
                EndKept(kept, linesWaiting);
            else
                ResumeReceipt(kept, linesWaiting);
        } catch (const std::exception& e) {
            WriteLogException("Resume", e, "the receipt of document " + std::to_string(kept.DocUniqID) +
                                               " is taken up again at the next start");
            // Nothing of a receipt taken up only in part goes out.
            queue_.clear();
            cut_.clear();
            return;
        }
    }
    if (!queue_.empty()) {
        busy_ = true;
        PumpNextRecord();
    }
}

// The lines the fiscal ECR confirmed that TrnLines lacks are staged, and
// the sales whose result came are no longer in doubt. True when a line of
// the receipt is in TrnLines now: its fiscal document is still to be made.
bool TRecordPump::RecoverLines(TKeptReceipt& kept) {
    bool waiting = false;
    for (TKeptLine& l : kept.Lines) {
        // In TrnLines: the receipt's document is still to be made.
        if (fiscal_.IsStaged(l.Line)) {
            waiting = true;
            continue;
        }
        // Staged and gone from TrnLines: it went into the receipt's document.
        if (l.Staged) continue;
        waiting = true;
        WriteLog("Confirmed line of the receipt of document " + std::to_string(kept.DocUniqID) +
                     " staged after a stop: item " + std::to_string(l.Line.Plu) + ", " + l.Line.Qty.ToString(3) +
                     " x " + l.Line.Cena.ToString(2),
                 0);
        fiscal_.Stage(l.Line);
    }
    if (kept.Marked) return waiting; // its sales were settled before its marking
    for (std::size_t i = 0; i < kept.Records.size(); ++i) {
        const TRelayRecord& r = kept.Records[i];
        if (r.Role == TRecordRole::Sale && kept.Results[i] == ERR_NONE &&
            docs_.SaleState(r) == TRelayDocs::TSaleState::InDoubt)
            docs_.ConfirmSold(r);
    }
    return waiting;
}

// A receipt whose document was marked: its fiscal document, unless its
// lines are gone from TrnLines, which only its making does.
void TRecordPump::EndKept(const TKeptReceipt& kept, bool linesWaiting) {
    if (!linesWaiting) {
        keep_->Ended(kept.Seq);
        return;
    }
    TFiscalDoc d = FiscalDocOf(kept.DocUniqID, kept.Seq);
    d.Ecr = kept.FiscalEcr;
    d.EcrID = kept.Numbers.EcrSerial;
    d.Nulirane = kept.Numbers.Zeroing;
    d.OperNo = kept.Numbers.OperNo;
    d.Bon = kept.Numbers.Bon;
    fiscal_.CloseReceipt(d);
}

// A receipt the fiscal ECR may still hold open: what is left of it goes out
// now, all but what may have printed already (a sale in doubt, or the
// record at the server when the stop came, a surcharge or percentage).
void TRecordPump::ResumeReceipt(const TKeptReceipt& kept, bool linesWaiting) {
    const int doc = kept.DocUniqID;
    fiscalEcrSerial_ = kept.Numbers.EcrSerial;
    receiptOperNo_ = kept.Numbers.OperNo;
    receiptBon_ = kept.Numbers.Bon;
    receiptZeroing_ = kept.Numbers.Zeroing;
    if (kept.FiscalEcr != mode_.FiscalEcr) {
        WriteLog("Receipt of document " + std::to_string(doc) + " cut by a stop on the fiscal ECR " +
                     std::to_string(kept.FiscalEcr) + ", which is no longer the fiscal ECR: not ended",
                 0);
        docs_.MarkDocInDoubt(doc);
        keep_->Marked(kept.Seq);
        EndKept(kept, linesWaiting);
        return;
    }
    confirmedTotal_ = Currency();
    for (const TKeptLine& l : kept.Lines)
        if (l.Line.TrnCode == kTrnCodeItem)
            confirmedTotal_ += TrnLineTotal(l.Line.Cena, l.Line.Qty, l.Line.PriceHasDecimals);
    bool cut = false, atServer = true;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < kept.Records.size(); ++i) {
        const TRelayRecord& r = kept.Records[i];
        // A sale the pump could not send (its mark failed), and a record the
        // server gave back unhanded, go out now.
        const bool done = kept.Results[i] != TKeptReceipt::kNoResult && kept.Results[i] != TKeptReceipt::kNotHanded &&
                          !(r.Role == TRecordRole::Sale && kept.Results[i] == TKeptReceipt::kNotSent);
        if (r.Role == TRecordRole::Sale && (done ? kept.Results[i] == ERR_NONE
                                                 : docs_.SaleState(r) == TRelayDocs::TSaleState::Printed))
            salePrinted_.insert(doc);
        if (kept.Results[i] == TKeptReceipt::kLeftOut) cut = true; // by an earlier start
        if (done) continue;
        // Only the first record without a result can have been at the server.
        const bool maybeAtServer = kept.Results[i] == TKeptReceipt::kNoResult && std::exchange(atServer, false);
        // A text line that may have printed stays out: a line missing from
        // the header is better than one printed twice.
        if (maybeAtServer && r.Text.rfind("P;", 0) == 0) {
            keep_->Result(kept.Seq, static_cast<int>(i), TKeptReceipt::kNotSent, true);
            continue;
        }
        bool leftOut = false;
        if (r.Role == TRecordRole::Sale) {
            const TRelayDocs::TSaleState state = docs_.SaleState(r);
            if (state == TRelayDocs::TSaleState::Printed) continue;
            leftOut = state == TRelayDocs::TSaleState::InDoubt;
        } else {
            leftOut = maybeAtServer && (r.Role == TRecordRole::Surcharge || r.Text.rfind("C;", 0) == 0);
        }
        if (leftOut) {
            cut = true;
            keep_->Result(kept.Seq, static_cast<int>(i), TKeptReceipt::kLeftOut);
            continue;
        }
        queue_.push_back({r, kept.Seq, static_cast<int>(i)});
        ++sent;
    }
    if (cut) cut_.insert(doc);
    WriteLog("Receipt of document " + std::to_string(doc) + " cut by a stop: " + std::to_string(sent) +
                 " of its records go out now to end it" + (cut ? ", the document stays in doubt" : ""),
             0);
}
