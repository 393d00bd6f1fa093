#include "receiptrelay/AutoFiscCfg.h"

#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"
#include "receiptrelay/RelayDocs.h"

namespace {

const char kNomenSql[] = "SELECT PluCod,\r\n"
                         "CAST(UpCase(Ime) AS VARCHAR(22)) AS Ime\r\n"
                         "FROM Nomen\r\n"
                         "WHERE sPluCod LIKE :PluCod||'%'\r\n"
                         "OR UpCase(Ime) LIKE :Ime||'%'\r\n"
                         "ORDER BY PluCod";

} // namespace

TAutoFiscCfg::TAutoFiscCfg(TIBDatabase& db, const TPrintModeValues& values, int fiscalEcr)
    : trnWork_(db, kTpbReadCommitted), ibsqlWork_(trnWork_), ibsqlUnMark_(trnWork_), copy_(values),
      fiscalEcr_(fiscalEcr), pluCodeText_(std::to_string(values.SummaryPlu)), nomen_(trnWork_, kNomenSql) {
    trnWork_.StartTransaction();
    // The name of the item chosen so far, as the search field shows it.
    try {
        nomen_.SetParam("PluCod", pluCodeText_);
        nomen_.SetParam("Ime", std::nullopt);
        nomen_.Requery();
        for (std::size_t row = 0; row < nomen_.RowCount(); ++row) {
            if (nomen_.Value(row, "PluCod") == pluCodeText_) {
                nomen_.SetCurrent(static_cast<int>(row));
                pluNameText_ = nomen_.Value(row, "Ime").value_or("");
                break;
            }
        }
    } catch (const std::exception& e) {
        WriteLogException("TfmAutoFiscCfg.FormShow", e);
    }
    RefreshWaitingDocs();
}

TAutoFiscCfg::~TAutoFiscCfg() {
    Cancel();
}

void TAutoFiscCfg::SetSummaryItem(std::optional<std::int64_t> plu) {
    if (plu) {
        copy_.SummaryPlu = *plu;
        pluCodeText_ = std::to_string(*plu);
    } else {
        pluCodeText_.clear();
    }
}

void TAutoFiscCfg::RefreshWaitingDocs() {
    try {
        ibsqlWork_.Close();
        if (!trnWork_.InTransaction()) trnWork_.StartTransaction();
        ibsqlWork_.SetSQL("SELECT Count(H.DocUniqId) AS ForAutoFiscCount,\r\n"
                          "       SUM((H.SumTotal - NVL(H.Nadbavki))) AS ForAutoFIscAmount\r\n"
                          "FROM DocH H\r\n"
                          "WHERE H.FiscPrinted = 0\r\n"
                          "AND H.Ecr in (" + EcrInList(copy_.CommandingEcrs) + ")\r\n"
                          "AND H.AutoFisc = 1");
        BindEcrInList(ibsqlWork_, copy_.CommandingEcrs);
        ibsqlWork_.ExecQuery();
        count_ = ibsqlWork_.Fields(0).AsInteger();
        amount_ = ibsqlWork_.Fields(1).AsCurrency();
    } catch (const std::exception& e) {
        WriteLogException("RefreshWaitingDocs", e);
        count_ = -1;
        amount_ = Currency::FromUnits(-1);
    }
    try {
        ibsqlWork_.Close();
    } catch (const std::exception&) {
    }
}

std::string TAutoFiscCfg::RulingEcrsText() const {
    if (copy_.CommandingEcrs.Empty()) return Ansi("НЯМА ИЗБРАНИ!");
    std::string text;
    for (int ecr = NextEcrInSet(copy_.CommandingEcrs, 0); ecr; ecr = NextEcrInSet(copy_.CommandingEcrs, ecr))
        text += (text.empty() ? "" : ", ") + std::to_string(ecr);
    return text;
}

std::string TAutoFiscCfg::FiscalEcrText() const {
    return fiscalEcr_ == 0 ? Ansi("<не е избран>") : std::to_string(fiscalEcr_);
}

std::string TAutoFiscCfg::CountText() const {
    return count_ < 0 ? "???" : std::to_string(count_);
}

std::string TAutoFiscCfg::AmountText() const {
    return amount_ < Currency() ? "???" : amount_.ToString(2);
}

void TAutoFiscCfg::UnMarkWaitingDocs() {
    ibsqlUnMark_.Close();
    if (!trnWork_.InTransaction()) trnWork_.StartTransaction();
    ibsqlUnMark_.SetSQL("UPDATE DocH H\r\n"
                        "SET H.AutoFisc = 0\r\n"
                        "WHERE H.FiscPrinted = 0\r\n"
                        "AND H.Ecr in (" + EcrInList(copy_.CommandingEcrs) + ")\r\n"
                        "AND H.AutoFisc = 1");
    BindEcrInList(ibsqlUnMark_, copy_.CommandingEcrs);
    ibsqlUnMark_.ExecQuery();
    ibsqlUnMark_.Close();
}

TAutoFiscCfg::TOk TAutoFiscCfg::CheckOk() const {
    if (copy_.AutoPrint && copy_.CommandingEcrs.Empty()) return TOk::NoCommandingEcrs;
    if (copy_.Summarized && pluCodeText_.empty()) return TOk::NoSummaryItem;
    if (count_ != 0 && copy_.AutoPrint) return TOk::AskUnmark;
    return TOk::Close;
}

std::string TAutoFiscCfg::UnmarkQuestion() const {
    return Ansi("Има ") + std::to_string(count_) + Ansi(" сметки на стойност ") + amount_.ToString(2) +
           Ansi("\r\nмаркирани за автоматичен печат.\r\nСлужебно демаркиране?");
}

TPrintModeValues TAutoFiscCfg::Accept(bool unmark) {
    if (unmark) UnMarkWaitingDocs();
    if (trnWork_.InTransaction()) trnWork_.Commit();
    return copy_;
}

void TAutoFiscCfg::Cancel() {
    try {
        nomen_.Close();
        ibsqlWork_.Close();
        ibsqlUnMark_.Close();
        if (trnWork_.InTransaction()) trnWork_.Rollback();
    } catch (const std::exception& e) {
        WriteLogException("TfmAutoFiscCfg.Cancel", e);
    }
}
