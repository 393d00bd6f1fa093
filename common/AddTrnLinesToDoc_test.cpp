#include "common/AddTrnLinesToDoc.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "tests/support/DocNumberWatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

class PostReceipt : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramLog().SetModulePath(dir.File("salesposter"));
        ProgramLog().SetLevelMask(0xFF);
        OpenLog();
        SharedTestDatabase().Connect(db);
        staging.StartTransaction();
    }
    void TearDown() override { CloseLog(); }

    void Stage(int ecr, std::int64_t plu, const char* cena, const char* qty, int code) {
        AddTrnLine(stage, ecr, true, 500 + ecr, ++line, plu, C(cena), C(qty), code, 1);
    }

    // The header of the ECR's latest document.
    void ReadHeader(int ecr) {
        head.SetSQL("SELECT * FROM DocH WHERE Ecr = :Ecr ORDER BY DocUniqID DESC");
        head.ParamByName("Ecr").SetInteger(ecr);
        head.ExecQuery();
        ASSERT_FALSE(head.Eof());
    }

    struct TLine {
        std::int64_t plu;
        Currency cena, qty, total;
        int code;
        bool operator==(const TLine&) const = default;
    };
    std::vector<TLine> Lines(std::int64_t docUniqID) {
        TIBSQL q(reader);
        q.SetSQL("SELECT Plu, Cena, Qty, Total, TrnCode FROM DocL WHERE DocUniqID = :Id ORDER BY Plu");
        q.ParamByName("Id").SetInt64(docUniqID);
        std::vector<TLine> lines;
        for (q.ExecQuery(); !q.Eof(); q.Next())
            lines.push_back({q.Fields(0).AsInt64(), q.Fields(1).AsCurrency(), q.Fields(2).AsCurrency(),
                             q.Fields(3).AsCurrency(), q.Fields(4).AsInteger()});
        return lines;
    }

    int Staged(int ecr) {
        TIBSQL q(reader);
        q.SetSQL("SELECT COUNT(*) FROM TrnLines WHERE Ecr = :Ecr");
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ExecQuery();
        return q.Fields(0).AsInteger();
    }

    TTempDir dir;
    TIBDatabase db;
    TIBTransaction staging{db, kTpbReadCommitted};
    TIBSQL stage{staging};
    TIBTransaction reader{db, kTpbReadCommitted};
    TIBSQL head{reader};
    int line = 0;
};

TEST_F(PostReceipt, ReceiptWithPartPaymentsSurchargeAndAVoidedSale) {
    Stage(21, 100, "2.50", "2", kTrnCodeSale);
    Stage(21, 200, "1.20", "3", kTrnCodeSale);
    Stage(21, 200, "1.20", "-3", kTrnCodeSale); // the sale voided by its repeat
    Stage(21, 100, "2.50", "1", kTrnCodeSale);  // merges with the first line
    Stage(21, 300, "4.00", "1", kTrnCodeSaleAlt);
    Stage(21, 400, "0.99", "2", kTrnCodeItem);
    Stage(21, 0, "1.15", "1", kTrnCodeSurcharge);
    Stage(21, 0, "-0.15", "1", kTrnCodeSurcharge);
    Stage(21, 1, "10.00", "1", kTrnCodePayment);
    Stage(21, 2, "2.00", "1", kTrnCodePayment);
    Stage(21, 2, "0.50", "1", kTrnCodePayment);
    Stage(21, 7, "99.00", "1", kTrnCodePayment); // an unknown kind is ignored
    Stage(22, 100, "2.50", "1", kTrnCodeSale);    // another ECR's receipt stays
    reader.StartTransaction();

    AddTrnLinesToDoc(db, 521, 21, 4021, 17, 3, 1234);

    reader.CommitRetaining();
    ReadHeader(21);
    std::int64_t id = head.FieldByName("DocUniqID").AsInt64();
    EXPECT_EQ(head.FieldByName("DocSrvId").AsInteger(), 521);
    EXPECT_EQ(head.FieldByName("EcrId").AsInteger(), 4021);
    EXPECT_EQ(head.FieldByName("Nulirane").AsInteger(), 17);
    EXPECT_EQ(head.FieldByName("OperNo").AsInteger(), 3);
    EXPECT_EQ(head.FieldByName("Bon").AsInteger(), 1234);
    EXPECT_EQ(head.FieldByName("Total1").AsCurrency(), C("10"));
    EXPECT_EQ(head.FieldByName("Total2").AsCurrency(), C("2.50"));
    EXPECT_EQ(head.FieldByName("Total3").AsCurrency(), C("0"));
    EXPECT_EQ(head.FieldByName("Nadbavki").AsCurrency(), C("1.00"));
    // Lines 7.50 + 4.00 + 1.98, less 12.50 paid otherwise, plus 1.00.
    EXPECT_EQ(head.FieldByName("Total0").AsCurrency(), C("1.98"));
    EXPECT_EQ(head.FieldByName("SumTotal").AsCurrency(), C("14.48"));
    EXPECT_EQ(head.FieldByName("FiscPrinted").AsInteger(), 1);
    EXPECT_EQ(head.FieldByName("AutoFisc").AsInteger(), 0);
    EXPECT_EQ(head.FieldByName("Obrab").AsInteger(), 0);
    EXPECT_EQ(head.FieldByName("VremeToDate").AsDateTime(), Date());
    head.Close();
    EXPECT_EQ(Lines(id), (std::vector<TLine>{{100, C("2.50"), C("3"), C("7.50"), kTrnCodeSale},
                                             {300, C("4.00"), C("1"), C("4.00"), kTrnCodeSaleAlt},
                                             {400, C("0.99"), C("2"), C("1.98"), kTrnCodeItem}}));
    EXPECT_EQ(Staged(21), 0);
    EXPECT_EQ(Staged(22), 1);

    std::string log = ReadFileBytes(ProgramLog().FileName());
    std::size_t at = 0;
    for (const char* trace : {"AddTrnLinesToDoc - Start", "Sled StartTransaction",
                              "predi \"opredeliane na nadbavkite\" ExecQuery", "opredeliane na nadbavkite",
                              "opredeliane na sumite po otdelnite plashtaniia", "opredeliane na sledvashtoto DocUniqID",
                              "formira zaglaven red v DocH", "slaga artikulite kym belezhakta v DocL",
                              "dobavia ostanalata suma v DocH v broi", "iztriva redovete ot TrnLines", "after Commit",
                              "AddTrnLinesToDoc - Finish"}) {
        at = log.find(trace, at);
        EXPECT_NE(at, std::string::npos) << trace;
    }
}

// The header's insert takes the number itself: at no statement boundary of
// the posting is there a number without its row for another program to
// read past.
TEST_F(PostReceipt, TheHeaderTakesItsNumberInTheStatementThatInsertsIt) {
    Stage(23, 100, "2.50", "1", kTrnCodeSale);
    Stage(23, 0, "2.50", "1", kTrnCodePayment);
    TDocNumberWatch watch(SharedTestDatabase());
    AddTrnLinesToDoc(db, 523, 23, 4023, 1, 1, 1);
    watch.Look();
    EXPECT_EQ(watch.Taken(), 1);
    EXPECT_EQ(watch.Faults(), std::vector<std::string>{});
}

TEST_F(PostReceipt, AnEcrWithoutLinesGetsAnEmptyDocumentAndBriefTrace) {
    reader.StartTransaction();
    AddTrnLinesToDoc(db, 530, 30, 4030, 1, 1, 1, TTrnDocTrace::Brief);
    reader.CommitRetaining();
    ReadHeader(30);
    for (const char* total : {"Total0", "Total1", "Total2", "Total3", "Nadbavki", "SumTotal"})
        EXPECT_EQ(head.FieldByName(total).AsCurrency(), Currency()) << total;
    std::int64_t id = head.FieldByName("DocUniqID").AsInt64();
    head.Close();
    EXPECT_TRUE(Lines(id).empty());
    std::string log = ReadFileBytes(ProgramLog().FileName());
    EXPECT_NE(log.find("AddTrnLinesToDoc - Finish"), std::string::npos);
    EXPECT_EQ(log.find("Sled StartTransaction"), std::string::npos);
}

TEST_F(PostReceipt, AFailedPostingLeavesTheStagedLines) {
    {
        TIBTransaction ddl(db);
        ddl.StartTransaction();
        db.ExecuteImmediate(ddl, "CREATE EXCEPTION Refused 'refused for the test'");
        ddl.Commit();
        ddl.StartTransaction();
        db.ExecuteImmediate(ddl, "CREATE TRIGGER DocL_Refuse99 FOR DocL BEFORE INSERT AS BEGIN "
                                 "IF (NEW.Plu = 99099) THEN EXCEPTION Refused; END");
        ddl.Commit();
    }
    Stage(39, 99099, "1.00", "1", kTrnCodeSale);
    Stage(39, 0, "1.00", "1", kTrnCodePayment);
    reader.StartTransaction();
    EXPECT_THROW(AddTrnLinesToDoc(db, 539, 39, 4039, 1, 1, 1), EIBError);
    reader.CommitRetaining();
    EXPECT_EQ(Staged(39), 2);
    head.SetSQL("SELECT COUNT(*) FROM DocH WHERE Ecr = 39");
    head.ExecQuery();
    EXPECT_EQ(head.Fields(0).AsInteger(), 0);
    head.Close();
    EXPECT_NE(ReadFileBytes(ProgramLog().FileName()).find("EXCEPTION in AddTrnLinesToDoc"), std::string::npos);
}

} // namespace
