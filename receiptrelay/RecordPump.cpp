#include "receiptrelay/RecordPump.h"

#include "common/AddTrnLinesToDoc.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/NumText.h"
#include "receiptrelay/RelayResults.h"

namespace {

// Item codes from here on go to the fiscal ECR as "1".
constexpr std::int64_t kLargestSentPlu = 999999999;

} // namespace

TRecordPump::TRecordPump(TRelayDocs& docs, TFiscalDocs& fiscal, TSend send, TPostNext postNext)
    : docs_(docs), fiscal_(fiscal), send_(std::move(send)), postNext_(std::move(postNext)) {}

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
    saleMarked_ = false;
    salePrinted_.clear();
    unprinted_.clear();
}

void TRecordPump::Append(const std::vector<TRelayRecord>& records) {
    queue_.insert(queue_.end(), records.begin(), records.end());
    if (busy_) return; // the running pump reaches them after the current receipt
    confirmedTotal_ = Currency();
    busy_ = true;
    PumpNextRecord();
}

bool TRecordPump::Holds(int docUniqID) const {
    if (docUniqID == 0) return false;
    if ((inFlight_ && inFlight_->DocUniqID == docUniqID) || endingDoc_ == docUniqID) return true;
    for (const TRelayRecord& r : queue_)
        if (r.DocUniqID == docUniqID) return true;
    return false;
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
        EndOfReceipt(doc);
    }
}

void TRecordPump::PumpNextRecord() {
    for (;;) {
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
        TRelayRecord record = std::move(queue_.front());
        queue_.pop_front();
        if (record.Role == TRecordRole::Mark) {
            // Its marking waits until the next record is out.
            Flush();
            endingDoc_ = StrToIntDef(GetField(record.Text.substr(2), 1), 0);
            continue;
        }
        inFlight_ = std::move(record);
        if (SendRecord(*inFlight_)) {
            // The database work of the record before runs while this one prints.
            Flush();
            return; // its result goes on
        }
        inFlight_.reset();
        inFlightCop_ = 0;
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
    const bool locked = mode_.KeyboardLocked;
    switch (msg.Cop) {
    case COP_FP_SALE:
        SaleResult(msg);
        break;
    case COP_FP_TEXT:
        fiscalEcrSerial_ = ResultEcrSerial(msg, 6, 0);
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
    inFlight_.reset();
    inFlightCop_ = 0;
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

void TRecordPump::SaleResult(const TServerMsg& msg) {
    // The fiscal ECR did not take it (its block counter stood): not printed.
    if (msg.Err != ERR_NONE) return TakeBackSale();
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
    confirmed_ = TStagedLine{msg.Ecr, decimals, sale->DocSrvID, sale->DocLine, currentSale_.Plu, sale->Price,
                             sale->Qty, kTrnCodeItem, currentSale_.TaxGroup};
    confirmedTotal_ += TrnLineTotal(sale->Price, sale->Qty, decimals);
}

// The surcharge a locked-keyboard ECR sold as item 0: staged as a share of
// the sales it confirmed in the receipt.
void TRecordPump::SurchargeResult(const TServerMsg& msg) {
    const auto share = ReadSurchargeResult(msg, confirmedTotal_);
    if (!share) {
        WriteLog("Surcharge not staged (no confirmed sale, or no share of them): " + msg.Buff, 0);
        return;
    }
    confirmed_ = TStagedLine{msg.Ecr, mode_.FiscalDecPoint != 0, share->DocSrvID, share->DocLine, 0,
                             confirmedTotal_, share->Fraction, kTrnCodeSurcharge, 0};
}

void TRecordPump::PercentResult(const TServerMsg& msg) {
    const auto share = ReadPercentResult(msg, confirmedTotal_);
    if (!share) {
        WriteLog("Percentage not staged: " + msg.Buff, 0);
        return;
    }
    confirmed_ = TStagedLine{msg.Ecr, mode_.FiscalDecPoint != 0, share->DocSrvID, share->DocLine, 0,
                             confirmedTotal_, share->Fraction, kTrnCodeSurcharge, 0};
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
    if (printed)
        unprinted_.erase(docUniqID);
    else
        unprinted_.insert(docUniqID);
    return printed;
}

void TRecordPump::EndOfReceipt(int docUniqID) {
    MarkDocument(docUniqID);
    confirmedTotal_ = Currency();
    // The printed receipt becomes a document of the fiscal ECR, tied to the
    // printed one by its negative number.
    if (mode_.AutoPrint || mode_.KeyboardLocked)
        fiscal_.CloseReceipt({-docUniqID, mode_.FiscalEcr, fiscalEcrSerial_, receiptZeroing_,
                              receiptOperNo_, receiptBon_});
}
