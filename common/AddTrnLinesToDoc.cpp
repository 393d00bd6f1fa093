#include "common/AddTrnLinesToDoc.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "platform/Currency.h"

#include <array>

namespace {

constexpr std::uint8_t kTraceLevel = 4;

void Trace(const char* text) { WriteLog(text, kTraceLevel); }

} // namespace

std::int64_t AddTrnLinesToDoc(TIBDatabase& db, int docSrvID, int ecr, int ecrID, int nulirane, int operNo,
                              int bon, TTrnDocTrace trace, TTrnDocPrint print) {
    bool full = trace == TTrnDocTrace::Full;
    Trace("AddTrnLinesToDoc - Start");
    TIBTransaction tr(db, kTpbReadCommitted); // rolls back unless committed
    std::int64_t id = 0;
    try {
        TIBSQL q(tr);
        tr.StartTransaction();
        if (full) Trace("Sled StartTransaction");

        q.SetSQL("SELECT Sum(Total) AS Nadbavki FROM TrnLines WHERE Ecr = :ParECR AND TrnCode = :ParTrnCode;");
        q.ParamByName("ParECR").SetInteger(ecr);
        q.ParamByName("ParTrnCode").SetInteger(kTrnCodeSurcharge);
        if (full) Trace("predi \"opredeliane na nadbavkite\" ExecQuery");
        q.ExecQuery();
        Currency nadbavki;
        try {
            nadbavki = q.FieldByName("Nadbavki").AsCurrency();
        } catch (const EIBError&) {
            nadbavki = Currency(); // an unreadable sum counts as none
        }
        q.Close();
        Trace("opredeliane na nadbavkite");

        std::array<Currency, 4> totals{};
        q.SetSQL("SELECT Plu AS PC, SUM(Cena) AS Paid FROM TrnLines WHERE TrnCode = :TrnCode AND Ecr = :Ecr "
                 "GROUP BY Plu;");
        q.ParamByName("TrnCode").SetInteger(kTrnCodePayment);
        q.ParamByName("Ecr").SetInteger(ecr);
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            std::int64_t pc = q.FieldByName("PC").AsInt64();
            if (pc >= 0 && pc <= 3) totals[static_cast<std::size_t>(pc)] += q.FieldByName("Paid").AsCurrency();
        }
        Trace("opredeliane na sumite po otdelnite plashtaniia");

        q.SetSQL("INSERT INTO DocH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,"
                 "Total0,Total1,Total2,Total3,FiscPrinted,Nadbavki,Obrab) "
                 "VALUES(GEN_ID(DOC_ID_GEN,1),:DocSrvId,:Ecr,:EcrId,:Nulirane,CURRENT_TIMESTAMP,:OperNo,:Bon,"
                 ":Total0,:Total1,:Total2,:Total3,:FiscPrinted,:Nadbavki,CAST(0 AS SMALLINT)) RETURNING DocUniqID");
        q.ParamByName("DocSrvId").SetInteger(docSrvID);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("EcrId").SetInteger(ecrID);
        q.ParamByName("Nulirane").SetInteger(nulirane);
        q.ParamByName("OperNo").SetInteger(operNo);
        q.ParamByName("Bon").SetInteger(bon);
        for (int k = 0; k < 4; ++k)
            q.ParamByName("Total" + std::to_string(k)).SetCurrency(totals[static_cast<std::size_t>(k)]);
        q.ParamByName("Nadbavki").SetCurrency(nadbavki);
        q.ParamByName("FiscPrinted").SetInteger(print == TTrnDocPrint::Printed ? 1 : 0);
        id = InsertNumberedDocument(q);
        Trace("opredeliane na sledvashtoto DocUniqID");
        Trace("formira zaglaven red v DocH");

        q.SetSQL("INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,NadbOtst,DocLVat) "
                 "SELECT CAST(:DocUniqID AS INTEGER) AS DocUniqID,Plu,Cena,SUM(Qty) AS Qty,SUM(Total) AS Total,"
                 "TrnCode,SUM(NadbOtst) as NadbOtst,TrnVat FROM TrnLines T "
                 "WHERE (Ecr = :Ecr) AND ((TrnCode = :Code1) OR (TrnCode = :Code2) OR (TrnCode = :Code3)) "
                 // Qualified: this server would take a bare NadbOtst for the sum named so above.
                 "GROUP BY T.Plu,T.Cena,T.TrnCode,T.NadbOtst,T.TrnVat "
                 "HAVING (SUM(Qty) < -0.001) OR (SUM(Qty) > 0.001)");
        q.ParamByName("DocUniqID").SetInt64(id);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("Code1").SetInteger(kTrnCodeSale);
        q.ParamByName("Code2").SetInteger(kTrnCodeSaleAlt);
        q.ParamByName("Code3").SetInteger(kTrnCodeItem);
        q.ExecQuery();
        Trace("slaga artikulite kym belezhakta v DocL");

        q.SetSQL("UPDATE DocH SET Total0 = NVL((SELECT SUM(total) FROM DocL WHERE DocUniqID = :DocUniqID)) "
                 "- (NVL(Total1)+NVL(Total2)+NVL(Total3)) + NVL(Nadbavki) WHERE DocUniqID = :DocUniqID");
        q.ParamByName("DocUniqID").SetInt64(id);
        q.ExecQuery();
        Trace("dobavia ostanalata suma v DocH v broi");

        q.SetSQL("DELETE FROM TrnLines WHERE Ecr = :Ecr");
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ExecQuery();
        Trace("iztriva redovete ot TrnLines");

        tr.Commit();
        Trace("after Commit");
    } catch (const std::exception& e) {
        if (tr.InTransaction()) {
            try {
                tr.Rollback();
            } catch (const EIBError&) {
                // the connection is gone; the server rolls back by itself
            }
        }
        WriteLogException("AddTrnLinesToDoc", e, {}, 0);
        throw;
    }
    Trace("AddTrnLinesToDoc - Finish");
    return id;
}
