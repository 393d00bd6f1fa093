// The handler of every set-1 message: which ECR state it changes, which row
// it stages in TrnLines, which Log row it writes and which posting it starts;
// the synthetic close of payments left staged, and the spreading of a held
// percentage surcharge over the lines of its receipt.
#include "salesposter/SalesposterCore.h"

#include "common/LogFile.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"
#include "salesposter/RecordFields.h"

#include <limits>

namespace {

std::uint8_t ByteOf(std::int64_t v) {
    if (v < 0 || v > 255) throw ERangeError("Range check error");
    return static_cast<std::uint8_t>(v);
}

// a x b in raw units divided by 10^shift, halves away from zero, within
// the 32-bit range of RoundInt.
std::int64_t RoundProduct(Currency a, Currency b, int shift) {
    __int128 p = static_cast<__int128>(a.Raw()) * b.Raw();
    __int128 div = 1;
    for (int k = 0; k < shift; ++k)
        div *= 10;
    __int128 q = p / div, r = p % div;
    if (2 * (r < 0 ? -r : r) >= div) q += p < 0 ? -1 : 1;
    if (q < std::numeric_limits<std::int32_t>::min() || q > std::numeric_limits<std::int32_t>::max())
        throw ERangeError("Range check error");
    return static_cast<std::int64_t>(q);
}

// The surcharge cast of the ECR's precision, the same in the sums and the updates.
const char* PrecisionCast(bool hundredths) { return hundredths ? "NUMERIC(18,2)" : "NUMERIC(18,0)"; }

} // namespace

void TSalesposterCore::IPClientDataIn(const std::string& data) {
    TServerMsg m;
    if (UnpackMsg(data, m)) DataIn(m); // a malformed one is logged by the codec
}

std::optional<TSalesposterCore::TRecordId> TSalesposterCore::KeptRecordId(const TServerMsg& m) {
    const bool kept = m.Cop == COP_SALE || m.Cop == COP_PLU_SALE || m.Cop == COP_BAR_SALE ||
                      (m.Cop >= COP_NADBOTST && m.Cop <= COP_143);
    if (m.Set != SET_SALES || !kept || m.Err != ERR_NONE || m.Ecr < 1 || m.Ecr > 99) return std::nullopt;
    const std::optional<TRecordNumbers> numbers = RecordNumbersOf(m.Buff);
    if (!numbers) return std::nullopt;
    return TRecordId{m.Ecr, numbers->DocSrvID, numbers->DocLine};
}

void TSalesposterCore::DataIn(const TServerMsg& m) {
    if (m.Set != SET_SALES || halted_) return;
    struct TEndLongWork {
        TSalesposterCore& core;
        ~TEndLongWork() {
            if (std::chrono::steady_clock::now() - core.workBegan_ >= kWorkSpan) core.EndWork();
        }
    } endLongWork{*this}; // however the record ends
    const std::optional<TRecordId> id = KeptRecordId(m);
    auto confirm = [&] { Send(COP_STAGED, m.Ecr, 0, std::to_string(id->DocSrvID) + ";" + std::to_string(id->DocLine) + ";"); };
    try {
        BeginWork();
        // Only a record handed over again can have been staged before.
        if (id && m.Name == kHandedOverAgain && StagedBefore(*id, m.Buff)) {
            // A hand-over cut short comes again from its oldest record not
            // confirmed: one line for the run, not one a record.
            if (stagedAgainInRow_++ == 0)
                WriteLog("Record staged already, not again. Ecr:" + std::to_string(m.Ecr) + " Topic:" +
                         std::to_string(m.Cop) + " RBuff:" + m.Buff);
            return confirm();
        }
        SayStagedAgain();
        record_ = id;
        recordBuff_ = m.Buff;
        claimed_ = false;
        HandleMessage(m);
        WritePendingLogRow();
        if (id && !claimed_) {
            // Nothing was staged (an item not found, say): its row alone.
            ClaimRecord();
            trnDocOrd_.CommitRetaining();
        }
        record_.reset();
        if (id) confirm();
    } catch (const std::exception& e) {
        WritePendingLogRow();
        WriteLog("EXCEPTION in IPClientDataIn\r\nEcr:" + std::to_string(m.Ecr) + " Topic:" + std::to_string(m.Cop) +
                 " RBuff:" + m.Buff + "\r\n" + ExceptionMessage(e));
        if (!FailsForGood(e)) return Halt(m, e);
        // A record whose own content the database refuses is given up (what
        // it committed stays, its Log row too) and the server is told, so
        // that it is not handed over for ever.
        if (id) {
            try {
                ClaimRecord();
                trnDocOrd_.CommitRetaining();
                WriteLog("Record given up: its content cannot be staged. Ecr:" + std::to_string(m.Ecr) + " Topic:" +
                         std::to_string(m.Cop) + " RBuff:" + m.Buff);
                confirm();
            } catch (const std::exception& again) {
                WriteLog("EXCEPTION in IPClientDataIn after the failure\r\n" + ExceptionMessage(again));
                if (!FailsForGood(again)) return Halt(m, again);
            }
        }
        record_.reset();
        if (OnException) OnException(e);
    }
}

void TSalesposterCore::SayStagedAgain() {
    if (stagedAgainInRow_ > 1)
        WriteLog("Records staged already, not again: " + std::to_string(stagedAgainInRow_ - 1) +
                 " more after the one above");
    stagedAgainInRow_ = 0;
}

void TSalesposterCore::Halt(const TServerMsg& m, const std::exception& e) {
    // What the record did since the last commit goes; its claim among it.
    try {
        if (trnDocOrd_.InTransaction()) trnDocOrd_.Rollback();
    } catch (const std::exception& again) {
        WriteLog("EXCEPTION in the rollback after the failure\r\n" + ExceptionMessage(again));
    }
    record_.reset();
    halted_ = true;
    WriteLog("The database cannot take the records now; the record of Ecr:" + std::to_string(m.Ecr) + " Topic:" +
             std::to_string(m.Cop) + " and those after it stay with the ECR server until it can");
    if (OnDatabaseFailed) OnDatabaseFailed(e);
}

bool TSalesposterCore::StagedBefore(const TRecordId& id, const std::string& buff) {
    TIBSQL& q = docOrd_.Get("SELECT Buff FROM StagedRecords WHERE Ecr = :Ecr AND DocSrvID = :DocSrvID AND DocLine = :DocLine");
    if (!trnDocOrd_.InTransaction()) trnDocOrd_.StartTransaction();
    q.ParamByName("Ecr").SetInteger(id.Ecr);
    q.ParamByName("DocSrvID").SetInteger(id.DocSrvID);
    q.ParamByName("DocLine").SetInteger(id.DocLine);
    q.ExecQuery();
    const bool found = !q.Eof();
    const std::string staged = found ? q.FieldByName("Buff").AsString() : std::string();
    q.Close();
    if (!found) return false;
    if (staged == buff) return true;
    // The server's numbers were given out again (its files made anew): a
    // record of its own.
    WriteLog("Record numbers staged before with another text, staged as a new record. Ecr:" + std::to_string(id.Ecr) +
             " RBuff:" + buff + " Before:" + staged);
    return false;
}

void TSalesposterCore::ClaimRecord() {
    if (!record_ || claimed_) return;
    if (!trnDocOrd_.InTransaction()) trnDocOrd_.StartTransaction();
    TIBSQL& q = docOrd_.Get("UPDATE OR INSERT INTO StagedRecords (Ecr, DocSrvID, DocLine, Buff, Staged) "
                            "VALUES (:Ecr, :DocSrvID, :DocLine, :Buff, CURRENT_TIMESTAMP) MATCHING (Ecr, DocSrvID, DocLine)");
    q.ParamByName("Ecr").SetInteger(record_->Ecr);
    q.ParamByName("DocSrvID").SetInteger(record_->DocSrvID);
    q.ParamByName("DocLine").SetInteger(record_->DocLine);
    q.ParamByName("Buff").SetString(recordBuff_);
    q.ExecQuery();
    q.Close();
    claimed_ = true;
}

void TSalesposterCore::HandleMessage(const TServerMsg& m) {
    if (m.Ecr < 1 || m.Ecr > 99) throw ERangeError("Range check error");
    TCustomEcr* s = State(m.Ecr);
    if (m.Cop != COP_NADBOTST && s && s->HeldPending) ApplyHeldSurcharge(m.Ecr, *s);

    switch (m.Cop) {
    case COP_REQ:
        TakeAnswered(m);
        if (OnTakeAnswer) OnTakeAnswer(m);
        return;
    case COP_DISC:
        AddLogLine(log_, m.Ecr, 0, 0, m.Set, m.Cop, m.Err, ProgramName + " Answer COP_DISC:" + m.Buff, 0, 0);
        return;
    case COP_C_NEG:
    case COP_C_POS: NoAnswer(m); return;
    default: break;
    }
    if (!s) {
        WriteLog(Ansi("НЕПОЗНАТА КАСА: ") + std::to_string(m.Ecr) + ", (SET: " + std::to_string(m.Set) +
                 ", TOPIC: " + std::to_string(m.Cop) + ", ERR: " + std::to_string(m.Err) + "), BUFF: " + m.Buff);
        if (m.Cop == COP_PLU_REQ || m.Cop == COP_BAR_REQ) NoAnswer(m);
        return;
    }
    switch (m.Cop) {
    case COP_ANSWER: OnItemAnswerResult(m, *s); break;
    case COP_NOANSWER: LogRow(m, *s, "FORBID", 0, COP_NOANSWER); break;
    case COP_SALE: OnSale(m, *s); break;
    case COP_PLU_REQ: OnPluRequest(m, *s); break;
    case COP_PLU_SALE: OnPluSale(m, *s); break;
    case COP_BAR_REQ: OnBarcodeRequest(m, *s); break;
    case COP_BAR_SALE: OnBarcodeSale(m, *s); break;
    case COP_NADBOTST: OnSurcharge(m, *s); break;
    case COP_PBN:
    case COP_PSO: OnPartPayment(m, *s); break;
    case COP_CLOSE:
    case COP_CLOSE_PSO: OnClose(m, *s, 18, 7); break;
    case COP_ORDER: OnClose(m, *s, 19, 8); break;
    case COP_BILL_PAY: OnBillPartPayment(m, *s); break;
    case COP_BILL_CLOSE: OnClose(m, *s, 20, 9); break;
    default: break;
    }
}

void TSalesposterCore::LogRow(const TServerMsg& m, const TCustomEcr& s, const std::string& buff, int errc, int cop) {
    // A kept record's row commits with its staging: one handed over again
    // after a stop is logged once, as it is staged once.
    if (record_)
        return InsertLogLine(qryLogKept_, m.Ecr, s.EcrId, s.BlockNo, m.Set, cop, errc, buff, s.DocLine, s.DocSrvID);
    AddLogLine(log_, m.Ecr, s.EcrId, s.BlockNo, m.Set, cop, errc, buff, s.DocLine, s.DocSrvID);
}

void TSalesposterCore::LogRequestAfterAnswer(const TServerMsg& m, const TCustomEcr& s, const std::string& buff) {
    pendingLog_ = TPendingLogRow{m, s.EcrId, s.BlockNo, s.DocLine, s.DocSrvID, buff};
}

void TSalesposterCore::WritePendingLogRow() {
    if (!pendingLog_) return;
    const TPendingLogRow& r = *pendingLog_;
    AddLogLine(log_, r.Msg.Ecr, r.EcrId, r.BlockNo, r.Msg.Set, r.Msg.Cop, r.Msg.Err, r.Buff, r.DocLine, r.DocSrvID);
    pendingLog_.reset();
}

void TSalesposterCore::StageLine(const TCustomEcr& s, int ecr, std::int64_t plu, Currency cena, double qty,
                                 int trnCode, int vat) {
    ClaimRecord();
    AddTrnLine(ibsql_, ecr, s.DecPoint != 0, s.DocSrvID, s.DocLine, plu, cena, Currency::FromDouble(qty), trnCode,
               vat);
}

void TSalesposterCore::TakeAnswered(const TServerMsg& m) {
    AddLogLine(log_, m.Ecr, 0, 0, m.Set, COP_REQ, m.Err, ProgramName + " Answer COP_REQ:" + m.Buff, 0, 0);
    ServerIdentified = m.Buff == kServerIdent;
}

void TSalesposterCore::OnItemAnswerResult(const TServerMsg& m, TCustomEcr& s) {
    if (m.Err == ERR_NONE || (m.Err == ERR_NO_ACK && s.VoidRepeat)) {
        if (s.RepeatsStaged) {
            WriteLog("Repeated item request, its line is staged already. Ecr:" + std::to_string(m.Ecr) + " " +
                     m.Buff);
            s.MarkStaged(); // a further repeat follows this one
            return;
        }
        s.MarkStaged();
        s.AddLineToTotals();
        LogRow(m, s,
               std::to_string(s.Plu) + ";" + s.ItemName + ";" + PlainNumber(s.Price) + ";" + std::to_string(s.Stn) +
                   ";" + std::to_string(s.Grp) + ";" + std::to_string(s.Vat) + ";" + std::to_string(s.FreePrice) + ";",
               0, COP_ANSWER);
        StageLine(s, m.Ecr, s.Plu, s.Price, s.Qty, 4, s.Vat);
    } else if (m.Err == ERR_NO_ACK) {
        WriteLog("Not pl. void. Ecr:" + std::to_string(m.Ecr) + " Err:" + std::to_string(m.Err) + " " + m.Buff);
    } else {
        WriteLog("Ecr:" + std::to_string(m.Ecr) + " Err:" + std::to_string(m.Err) + " \"" + SrvErrorText(m.Err) +
                 "\" Buff:" + m.Buff);
    }
}

void TSalesposterCore::OnSale(const TServerMsg& m, TCustomEcr& s) {
    PBN_PSO_Corection(s.DocSrvID, m.Ecr);
    s.ParseSale(m.Buff);
    LogRow(m, s, std::to_string(s.Plu) + ";" + PlainNumber(s.Price) + ";" + PlainNumber(s.Qty) + ";");
    PluParams(s, s.Plu);
    StageLine(s, m.Ecr, s.Plu, s.Price, s.Qty, 128, s.Vat);
    s.AddLineToTotals();
}

namespace {

// Record fields 1, 2 and the two line and document fields into the state;
// what stays of the text is the record's own part.
std::string TakeNumbers(TCustomEcr& s, const std::string& buff, int lineField) {
    std::string rest = buff;
    auto v = TakeFields(rest, {1, 2, lineField, lineField + 1});
    s.EcrId = StrToIntDef(v[0], 0);
    s.BlockNo = ByteOf(StrToIntDef(v[1], 0));
    s.DocLine = StrToIntDef(v[2], 0);
    s.DocSrvID = StrToIntDef(v[3], 0);
    return rest;
}

} // namespace

void TSalesposterCore::OnPluSale(const TServerMsg& m, TCustomEcr& s) {
    LogRow(m, s, TakeNumbers(s, m.Buff, 6));
    s.Plu = RecordInt(m.Buff, 3);
    s.SetPrice(RecordAmountPt(m.Buff, 4));
    s.Qty = RecordQtyPt(m.Buff, 5);
    const std::string priceText = GetItemPrice(s, qryPluCod_, false, s.Plu);
    if (priceText.empty()) return;
    const bool freePrice = qryPluCod_.FieldByName("ArtGrupa").AsString() == "Y";
    const Currency price = s.Price.IsZero() || !freePrice ? StrToCurrPt(priceText) : s.Price;
    if (price.IsZero()) return;
    s.ItemName = qryPluCod_.FieldByName("Ime").AsString().substr(0, 22);
    s.Stn = ByteOf(qryPluCod_.FieldByName("Stn").AsInt64());
    s.Grp = ByteOf(qryPluCod_.FieldByName("Grp").AsInt64());
    s.Vat = ByteOf(qryPluCod_.FieldByName("Vat").AsInt64());
    StageLine(s, m.Ecr, s.Plu, price, s.Qty, 4, s.Vat);
    s.SetPrice(price);
    s.AddLineToTotals();
}

void TSalesposterCore::OnBarcodeSale(const TServerMsg& m, TCustomEcr& s) {
    LogRow(m, s, TakeNumbers(s, m.Buff, 6));
    s.Barcode = GetField(m.Buff, 3).substr(0, 14);
    s.SetPrice(RecordAmountPt(m.Buff, 4));
    s.Qty = RecordQtyPt(m.Buff, 5);

    TIBSQL* item = &qryBarCod_;
    std::string priceText;
    if (FindBarcode(s.Barcode)) {
        s.Plu = FieldAsInt64(qryBarCod_.FieldByName("PluCod"));
        priceText = GetItemPrice(s, qryBarCod_, true, s.Plu);
    } else {
        s.Plu = StrToInt64Def(s.Barcode, 0);
        item = &qryPluCod_;
        priceText = GetItemPrice(s, qryPluCod_, false, s.Plu);
    }
    if (!priceText.empty()) {
        s.SetPrice(StrToCurrPt(priceText));
        s.ItemName = item->FieldByName("Ime").AsString().substr(0, 22);
        s.Stn = ByteOf(item->FieldByName("Stn").AsInt64());
        s.Grp = ByteOf(item->FieldByName("Grp").AsInt64());
        s.Vat = ByteOf(item->FieldByName("Vat").AsInt64());
        StageLine(s, m.Ecr, s.Plu, s.Price, s.Qty, 4, s.Vat);
        s.AddLineToTotals();
        return;
    }
    const int mask = templates_.FindMask(s.Barcode);
    if (mask < 0) return;
    const double q = s.Qty;
    s.Plu = templates_.ItemCode(s.Barcode, mask);
    s.Qty = templates_.Weight(s.Barcode, mask).ToDouble() * q;
    priceText = GetItemPrice(s, qryPluCod_, false, s.Plu);
    if (priceText.empty()) {
        WriteLog("Fatal Error: BAR_C : PLU:" + std::to_string(s.Plu) + " not found ! RBuff:" + m.Buff);
        return;
    }
    s.SetPrice(StrToCurrPt(priceText));
    s.Vat = ByteOf(qryPluCod_.FieldByName("VAT").AsInt64());
    StageLine(s, m.Ecr, s.Plu, s.Price, s.Qty, 4, s.Vat);
    s.AddLineToTotals();
}

void TSalesposterCore::OnSurcharge(const TServerMsg& m, TCustomEcr& s) {
    PBN_PSO_Corection(s.DocSrvID, m.Ecr);
    const int kind = ByteOf(RecordInt(m.Buff, 3));
    const Currency n = RecordAmountPt(m.Buff, 4);
    const Currency p = RecordAmountPt(m.Buff, 5);
    // On the last line: N x P percent, in hundredths.
    const Currency s0 = Currency::FromRaw(RoundProduct(n, p, 8) * 100);
    // On the receipt so far, at the ECR's precision.
    const Currency rate = Currency::FromRaw(RoundShift(p.Raw(), 2));
    const Currency q = s.DecPoint == 2 ? Currency::FromRaw(RoundProduct(s.DocTotal, rate, 6) * 100)
                                       : Currency::FromUnits(RoundProduct(s.DocTotal, rate, 8));
    if (!s.ParseSurcharge(m.Buff))
        WriteLog("Ecr:" + std::to_string(m.Ecr) + " surcharge on the last line of VAT group " + std::to_string(s.Vat) +
                 ": no such group, the VAT totals stay as they were");
    // A surcharge held before is spread first, in a commit of its own, so
    // that this record's rows all commit together below.
    if (kind == 1 && n >= Currency() && s.HeldPending) ApplyHeldSurcharge(m.Ecr, s);
    LogRow(m, s, std::to_string(s.SurchargeKind) + ";" + PlainNumber(s.Price) + ";" + PlainNumber(s.Qty) + ";");

    if (kind == 0) {
        sql0Nadb_.Close();
        sql0Nadb_.SetSQL("UPDATE TrnLines SET NADBOTST=NADBOTST+CAST(:S0 AS NUMERIC(18,4)) "
                         "WHERE Ecr=:Ecr AND DocSrvID=:DocSrvID AND "
                         "DocLine=(SELECT MAX(DocLine) FROM TrnLines WHERE Ecr=:Ecr and TrnCode in(4,128))");
        sql0Nadb_.ParamByName("S0").SetCurrency(s.DecPoint == 2 ? s0 : Currency::FromUnits(RoundAmount(s0, true)));
        sql0Nadb_.ParamByName("Ecr").SetInteger(m.Ecr);
        sql0Nadb_.ParamByName("DocSrvID").SetInteger(s.DocSrvID);
        sql0Nadb_.ExecQuery();
    } else if (kind == 1) {
        if (n >= Currency()) {
            s.HeldPending = 1;
            s.HeldDocSrvID = s.DocSrvID;
            s.HeldBaseAndAmount = n + q;
            s.HeldAmount = q;
            s.HeldRate = rate;
        } else {
            s.HeldPending = 0; // a negative amount drops a held surcharge
        }
    }
    // The surcharge commits with its line (and the record's row).
    StageLine(s, m.Ecr, 0, s.Price, s.Qty, 134, 0);
}

namespace {

// Record fields 1, 2 and 3 (serial, block, payment kind) and the paid
// amount with the line and document numbers after it into the state; the
// amount paid, and in `rest` what stays of the text.
Currency TakePayment(TCustomEcr& s, const std::string& buff, int paidField, std::string& rest) {
    rest = buff;
    auto v = TakeFields(rest, {1, 2, 3, paidField, paidField + 1, paidField + 2});
    s.EcrId = StrToIntDef(v[0], 0);
    s.BlockNo = ByteOf(StrToIntDef(v[1], 0));
    s.Plu = StrToIntDef(v[2], 0);
    const Currency paid = StrToCurrLoc(v[3], '0', Currency());
    s.SetPrice(paid);
    s.DocLine = StrToIntDef(v[4], 0);
    s.DocSrvID = StrToIntDef(v[5], 0);
    return paid;
}

} // namespace

void TSalesposterCore::OnPartPayment(const TServerMsg& m, TCustomEcr& s) {
    std::string rest;
    const Currency paid = TakePayment(s, m.Buff, 17, rest);
    LogRow(m, s, rest);
    noStagedPayments_[static_cast<std::size_t>(m.Ecr)] = 0;
    StageLine(s, m.Ecr, s.Plu, paid, 1, 135, 0);
}

void TSalesposterCore::OnBillPartPayment(const TServerMsg& m, TCustomEcr& s) {
    std::string rest;
    const Currency paid = TakePayment(s, m.Buff, 19, rest);
    if (s.BillBase.IsZero()) s.BillBase = RecordAmountLoc(m.Buff, 10); // the first part payment fixes it
    LogRow(m, s, rest);
    StageLine(s, m.Ecr, s.Plu, paid, 1, 138, 0);
}

void TSalesposterCore::OnClose(const TServerMsg& m, TCustomEcr& s, int lineField, int zField) {
    LogRow(m, s, TakeNumbers(s, m.Buff, lineField));
    ClaimRecord(); // commits with the document
    switch (m.Cop) {
    case COP_ORDER: AddOrdDoc(m.Ecr, m.Buff); break;
    case COP_BILL_CLOSE: AddRestDoc(m.Ecr, m.Buff); break;
    default: AddCommDoc(m.Ecr, m.Buff); break;
    }
    s.ClearTotals();
    const int z = RecordInt(m.Buff, zField);
    if (MarkZReport(m.Ecr, z)) CloseOpenOrders(m.Ecr, z);
}

void TSalesposterCore::PluParams(TCustomEcr& s, std::int64_t plu) {
    try {
        qryByPlu_.Close();
        qryByPlu_.ParamByName("Plu").SetInt64(plu);
        qryByPlu_.ExecQuery();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in PluParams\r\n") + e.what());
        throw;
    }
    if (qryByPlu_.Eof()) {
        s.ItemName = (Ansi("Артикул ") + std::to_string(plu)).substr(0, 22);
        s.Stn = 0;
        s.Grp = 0;
        s.Vat = 2;
    } else {
        s.ItemName = qryByPlu_.FieldByName("Ime").AsString().substr(0, 22);
        s.Stn = ByteOf(qryByPlu_.FieldByName("Stn").AsInt64());
        s.Grp = ByteOf(qryByPlu_.FieldByName("Grp").AsInt64());
        s.Vat = ByteOf(qryByPlu_.FieldByName("Vat").AsInt64());
    }
    qryByPlu_.Close();
}

void TSalesposterCore::PBN_PSO_Corection(int docSrvID, int ecr) {
    if (docSrvID == 0) return;
    int& known = noStagedPayments_[static_cast<std::size_t>(ecr)];
    if (known == docSrvID) return;
    try {
        qryPBN_.Close();
        qryPBN_.ParamByName("DocSrvID").SetInteger(docSrvID);
        qryPBN_.ParamByName("Ecr").SetInteger(ecr);
        qryPBN_.ExecQuery();
        if (qryPBN_.Eof()) {
            qryPBN_.Close();
            known = docSrvID;
            return;
        }
        const std::int64_t code = qryPBN_.FieldByName("TrnCode").AsInt64();
        qryPBN_.Close();
        CloseStagedPayments(ecr, code == 135 ? COP_CLOSE : COP_BILL_CLOSE);
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in function PBN_PSO_Corection\r\n") + e.what());
        throw;
    }
}

// CloseStagedPayments (closeCop COP_CLOSE) and CloseStagedBillPayments
// (COP_BILL_CLOSE): the document of the staged payments, closed by a record
// that pays exactly their sum.
void TSalesposterCore::CloseStagedPayments(int ecr, int closeCop) {
    TCustomEcr* s = State(ecr);
    if (!s) return;
    const int d = s->DocSrvID;
    TIBSQL& q = qryProcess_;
    q.Close();
    q.SetSQL("SELECT * FROM TrnLines WHERE (DocSrvId = :DocSrvId) AND (TrnCode = 135) AND (Ecr = :Ecr)");
    q.ParamByName("DocSrvId").SetInteger(d);
    q.ParamByName("Ecr").SetInteger(ecr);
    Currency sum;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        sum += q.FieldByName("Cena").AsCurrency();
    q.Close();
    const std::string e = std::to_string(ecr), sText = PlainNumber(sum), dText = std::to_string(d);
    if (closeCop == COP_CLOSE) {
        AddCommDoc(ecr, e + ";9;0;0;;0;;" + sText + ";0;" + sText + ";0;0;0;0;0;0;" + sText + ";9;" + dText + ";");
    } else {
        AddRestDoc(ecr, e + ";9;0;0;;0;0;0;;" + sText + ";0;" + sText + ";0;0;0;0;0;0;" + sText + ";9;" + dText + ";");
    }
}

void TSalesposterCore::ApplyHeldSurcharge(int ecr, TCustomEcr& s) {
    const bool hundredths = s.DecPoint == 2;
    const std::string cast = PrecisionCast(hundredths);
    try {
        // What each line gets, cast as the update below casts it.
        TIBSQL& q = sql1Nadb_;
        q.Close();
        q.SetSQL("SELECT CAST((TOTAL+NADBOTST)*CAST(:Rate AS NUMERIC(18,4)) AS " + cast +
                 ") AS ANADB,Total,TrnCode FROM TrnLines "
                 "WHERE ECR=:Ecr AND TrnCode IN (4,128,134) AND DocSrvID=:DocSrvID");
        q.ParamByName("Rate").SetCurrency(s.HeldRate);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("DocSrvID").SetInteger(s.HeldDocSrvID);
        Currency spread, total;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            if (q.FieldByName("TrnCode").AsInt64() != 134) spread += q.FieldByName("ANADB").AsCurrency();
            total += q.FieldByName("Total").AsCurrency();
        }
        q.Close();

        q.SetSQL("UPDATE TrnLines SET NADBOTST=NADBOTST+CAST((TOTAL+NADBOTST)*CAST(:Rate AS NUMERIC(18,4)) AS " +
                 cast + ") WHERE Ecr=:Ecr AND DocSrvID=:DocSrvID AND TrnCode in (4,128)");
        q.ParamByName("Rate").SetCurrency(s.HeldRate);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("DocSrvID").SetInteger(s.HeldDocSrvID);
        q.ExecQuery();

        // The rounding rest onto the last line of the highest VAT group, so
        // that the lines carry exactly the receipt's surcharge.
        if (s.HeldAmount != spread && total == s.HeldBaseAndAmount) {
            q.SetSQL("SELECT TrnVat, MAX(DocLine) AS MaxDocLine FROM TrnLines "
                     "WHERE Ecr=:Ecr AND DocSrvID=:DocSrvID AND TrnCode IN (4,128) "
                     "GROUP BY TrnVat HAVING ABS(SUM(Total))>0.001 ORDER BY TrnVat DESC");
            q.ParamByName("Ecr").SetInteger(ecr);
            q.ParamByName("DocSrvID").SetInteger(s.HeldDocSrvID);
            q.ExecQuery();
            if (!q.Eof()) {
                const std::int64_t line = q.FieldByName("MaxDocLine").AsInt64();
                q.Close();
                q.SetSQL("UPDATE TrnLines SET NadbOtst=NadbOtst+CAST(:Rest AS NUMERIC(18,4)) "
                         "WHERE Ecr=:Ecr AND DocSrvID=:DocSrvID AND DocLine=:DocLine AND TrnCode IN (4,128) ROWS 1");
                q.ParamByName("Rest").SetCurrency(s.HeldAmount - spread);
                q.ParamByName("Ecr").SetInteger(ecr);
                q.ParamByName("DocSrvID").SetInteger(s.HeldDocSrvID);
                q.ParamByName("DocLine").SetInt64(line);
                q.ExecQuery();
            }
            q.Close();
        }
        trnDocOrd_.CommitRetaining();
    } catch (const std::exception&) {
        // Undone, so that the next message's try cannot add it twice.
        try {
            sql1Nadb_.Close();
            trnDocOrd_.RollbackRetaining();
        } catch (const EIBError&) {
            // the connection is gone; the server rolls back by itself
        }
        throw;
    }
    s.HeldPending = 0;
}
