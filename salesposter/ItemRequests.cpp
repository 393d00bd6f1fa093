// Item requests: an ECR that does not know an item asks by its code or by a
// scanned barcode and waits for the answer; the item is looked up by code,
// in the barcode table, as a barcode that is an item code, or through the
// coded-barcode templates, and answered with its data or refused.
#include "salesposter/SalesposterCore.h"

#include "common/LogFile.h"
#include "common/ServerProtocol.h"
#include "platform/NumText.h"
#include "salesposter/RecordFields.h"

#include <cmath>

namespace {

std::string RequestText(const std::string& code, const TCustomEcr& s) {
    return code + ";" + PlainNumber(s.Price) + ";" + PlainNumber(s.Qty) + ";";
}

} // namespace

void TSalesposterCore::OnPluRequest(const TServerMsg& m, TCustomEcr& s) {
    if (!Options.AllowItemRequest) {
        NoAnswer(m);
        return;
    }
    s.ParsePluRequest(m.Buff);
    PBN_PSO_Corection(s.DocSrvID, m.Ecr);
    LogRequestAfterAnswer(m, s, RequestText(std::to_string(s.Plu), s));
    const std::string price = GetItemPrice(s, qryPluCod_, false, s.Plu);
    if (price.empty()) {
        NoAnswer(m);
        return;
    }
    if (WholeQuantityAllowed(m, s, qryPluCod_)) AnswerItem(m, s, qryPluCod_, price);
}

void TSalesposterCore::OnBarcodeRequest(const TServerMsg& m, TCustomEcr& s) {
    if (!Options.AllowItemRequest) {
        NoAnswer(m);
        return;
    }
    s.ParseBarcodeRequest(m.Buff);
    LogRequestAfterAnswer(m, s, RequestText(s.Barcode, s));
    PBN_PSO_Corection(s.DocSrvID, m.Ecr);

    if (FindBarcode(s.Barcode)) {
        s.Plu = FieldAsInt64(qryBarCod_.FieldByName("PluCod"));
        const std::string price = GetItemPrice(s, qryBarCod_, true, s.Plu);
        if (price.empty()) {
            NoAnswer(m);
            return;
        }
        if (WholeQuantityAllowed(m, s, qryBarCod_)) AnswerItem(m, s, qryBarCod_, price);
        return;
    }
    if (Options.Search_BAR_Q_byPlu) {
        const std::int64_t code = StrToInt64Def(s.Barcode, 0);
        const std::string price = code > 0 ? GetItemPrice(s, qryPluCod_, false, code) : std::string();
        if (!price.empty()) {
            s.Plu = code;
            if (WholeQuantityAllowed(m, s, qryPluCod_)) AnswerItem(m, s, qryPluCod_, price);
            return;
        }
    }
    OnCodedBarcodeRequest(m, s);
}

void TSalesposterCore::OnCodedBarcodeRequest(const TServerMsg& m, TCustomEcr& s) {
    const int mask = templates_.FindMask(s.Barcode);
    if (mask < 0) {
        NoAnswer(m);
        return;
    }
    if (std::fabs(s.Qty) - 1 > 0.0001) { // a weighed item is sold once, or voided once
        NoAnswer(m);
        LogRow(m, s, std::to_string(s.Plu) + ";" + PlainNumber(s.Price) + ";" + PlainNumber(s.Qty) +
                         "; FORBID. Qty must be = 1 !");
        return;
    }
    const double q = s.Qty;
    s.Plu = templates_.ItemCode(s.Barcode, mask);
    s.Qty = templates_.Weight(s.Barcode, mask).ToDouble();
    const std::string price = GetItemPrice(s, qryPluCod_, false, s.Plu);
    if (price.empty()) {
        NoAnswer(m);
        return;
    }
    if (!WholeQuantityAllowed(m, s, qryPluCod_)) return;
    const TIBSQL& item = qryPluCod_;
    const std::string answer = s.BuildCodedItemAnswer(
        item.FieldByName("Ime").AsString(), item.FieldByName("Stn").AsInteger(),
        item.FieldByName("ArtGrupa").AsString() == "Y", item.FieldByName("Vat").AsInteger(),
        item.FieldByName("Grp").AsInteger(), StrToCurrPt(price), ServerIdentified);
    if (answer.empty()) {
        NoAnswer(m);
        return;
    }
    Send(COP_ANSWER, m.Ecr, m.Err, answer);
    s.Qty *= q; // a void (q = -1) sells the negative weight
}

bool TSalesposterCore::WholeQuantityAllowed(const TServerMsg& m, TCustomEcr& s, const TIBSQL& item) {
    if (item.FieldByName("CialoQty").AsString() != "Y") return true;
    if (std::fabs(std::fmod(s.Qty, 1.0)) <= 0.0009) return true;
    NoAnswer(m);
    LogRow(m, s, std::to_string(s.Plu) + ";" + PlainNumber(s.Price) + ";" + PlainNumber(s.Qty) +
                     "; FORBID. Must be integer QTY !");
    return false;
}

void TSalesposterCore::AnswerItem(const TServerMsg& m, TCustomEcr& s, const TIBSQL& item,
                                  const std::string& price) {
    const std::string answer = s.BuildItemAnswer(
        item.FieldByName("Ime").AsString(), item.FieldByName("Stn").AsInteger(),
        item.FieldByName("ArtGrupa").AsString() == "Y", item.FieldByName("Vat").AsInteger(),
        item.FieldByName("Grp").AsInteger(), StrToCurrPt(price), ServerIdentified);
    if (answer.empty())
        NoAnswer(m);
    else
        Send(COP_ANSWER, m.Ecr, ERR_NONE, answer);
}

bool TSalesposterCore::FindBarcode(const std::string& barcode) {
    try {
        qryBarCod_.Close();
        qryBarCod_.ParamByName("BAR").SetString(barcode);
        qryBarCod_.ExecQuery();
        return !qryBarCod_.Eof();
    } catch (const std::exception&) {
        WriteLog("EXCEPTION in qryBarCod: " + barcode);
        qryBarCod_.Close();
        return false;
    }
}

std::string TSalesposterCore::GetItemPrice(TCustomEcr& s, TIBSQL& query, bool alreadyRun, std::int64_t code) {
    if (!alreadyRun) {
        query.Close();
        query.ParamByName("PLU").SetInt64(code);
        query.ExecQuery();
    }
    if (query.Eof()) return {};
    if (IsForbiddenItem(s.LogNo, code)) return {};
    const TIBValue& cena = query.FieldByName("Cena");
    if (cena.IsNull()) return {};
    return cena.AsCurrency().ToString(s.DecPoint == 0 ? 0 : 2);
}

bool TSalesposterCore::IsForbiddenItem(int ecr, std::int64_t code) {
    try {
        qryForbid_.Close();
        qryForbid_.ParamByName("Ecr").SetInteger(ecr);
        qryForbid_.ParamByName("Plu").SetInt64(code);
        qryForbid_.ExecQuery();
        const bool forbidden = !qryForbid_.Eof();
        qryForbid_.Close();
        return forbidden;
    } catch (const std::exception& e) {
        WriteLogException("ForbidArt", e);
        throw;
    }
}
