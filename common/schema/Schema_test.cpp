// The schema script against the real server: every statement the shared
// routines and the database-side objects are quoted with must prepare, and
// what the database fills itself must hold.
#include "platform/CodePage.h"
#include "platform/Currency.h"
#include "platform/IBScript.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        tr.StartTransaction();
    }

    TIBSQL& Run(const std::string& sql) {
        q.SetSQL(sql);
        q.ExecQuery();
        return q;
    }

    TIBDatabase db;
    TIBTransaction tr{db, kTpbReadCommitted};
    TIBSQL q{tr};
};

TEST_F(Schema, EveryQuotedStatementPrepares) {
    // As the programs write them, with the formatted values filled in.
    const char* statements[] = {
        "SELECT * FROM Config WHERE DB_Options = :Pgm;",
        "SELECT CURRENT_TIMESTAMP AS Vreme, COUNT(*) FROM Config;",
        "INSERT INTO Log(Ecr,ID,BlockNo,St,Cop,Errc,Buff,DocLine,DocSrvID) VALUES(1,2,3,4,5,6,:BUF,7,8)",
        "INSERT INTO TrnLines(DocSrvID,DocLine,ECR,Plu,Cena,Qty,Total,TrnCode,NadbOtst,TrnVAT) "
        "VALUES(1,2,3,4,1.01,3.000,3.03,128,0,2)",
        "SELECT K.LogNo FROM Kasi K",
        "SELECT FIRST 1 CURRENT_TIMESTAMP AS VREME FROM RDB$DATABASE;",
        "INSERT INTO EventCard(TransID, DocSrvID, AccID, AccMemID, Suma, EcrID, CardID, DocType, ErrCode) "
        "VALUES(Gen_ID(tb_Doc_Id, 1), 1, NULL, 3, 7.50, 4, NULL, 1, 12)",
        "SELECT Sum(Total) AS Nadbavki FROM TrnLines WHERE Ecr = :ParECR AND TrnCode = :ParTrnCode;",
        "SELECT Plu AS PC, SUM(Cena) AS Paid FROM TrnLines WHERE TrnCode = 135 AND Ecr = 1 GROUP BY Plu;",
        "INSERT INTO DocH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,Total0,Total1,Total2,Total3,"
        "FiscPrinted,Nadbavki,Obrab)VALUES(GEN_ID(DOC_ID_GEN,1),2,3,4,5,CURRENT_TIMESTAMP,6,7,0.5,10,0,0,1,0,"
        "CAST(0 AS SMALLINT)) RETURNING DocUniqID",
        "INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,NadbOtst,DocLVat) SELECT 1 AS DocUniqID,Plu,Cena,"
        "SUM(Qty) AS Qty,SUM(Total) AS Total,TrnCode,SUM(NadbOtst) as NadbOtst,TrnVat FROM TrnLines T "
        "WHERE (Ecr = 1) AND ((TrnCode = 128)      OR (TrnCode = 130)      OR (TrnCode = 4)) "
        "GROUP BY T.Plu,T.Cena,T.TrnCode,T.NadbOtst,T.TrnVat HAVING (SUM(Qty) < -0.001) OR (SUM(Qty) > 0.001)",
        "UPDATE DocH SET Total0 = NVL((SELECT SUM(total) FROM DocL WHERE DocUniqID = 1)) - "
        "(NVL(Total1)+NVL(Total2)+NVL(Total3)) + NVL(Nadbavki) WHERE DocUniqID = 1",
        "DELETE FROM TrnLines WHERE Ecr = 1",
        "UPDATE Kasi SET NulDocUniqID = gen_id(DOC_ID_GEN,0) WHERE LogNo = 1",
        "INSERT INTO DocCard(TransID, DocType, DocSrvID, AccID, AccMemID, Suma, EcrID, CardID) "
        "VALUES(Gen_ID(tb_Doc_Id, 1), 1, 2, 3,0, 1.00, 4, NULL)",
        "UPDATE DocL SET OBRAB=BitSet(Obrab,0) WHERE DocUniqID=:DUID and Plu=:inPlu",
        "SELECT * FROM DocL WHERE BitTST(Obrab,0)=0",
        "SELECT * FROM DocL L WHERE BitTST(L.Obrab, 1) = 0",
        "UPDATE DocL L SET L.Obrab = BitSet(L.Obrab, 1) WHERE L.DocUniqID = 1",
        "SELECT DocUniqID FROM DocH WHERE BitTST(OPrnObrab, 3) = 0",
        "UPDATE OrderH SET OPrnObrab = BitSet(OPrnObrab, 3) WHERE DocUniqID = 1",
        "SELECT SUM(SumTotal - NVL(Nadbavki)) FROM DocH",
        "SELECT PluCod, CAST(UpCase(Ime) AS VARCHAR(22)) FROM Nomen WHERE UpCase(Ime) LIKE :Ime||'%'",
        "SELECT PluCod FROM Nomen WHERE sPluCod LIKE :Plu||'%'",
        "EXECUTE PROCEDURE SETDOCLOBRABBYECR(:OTVREME, :DOVREME, :INECR, :BIT, :INPLU, :INCENA, :INNUL)",
        "EXECUTE PROCEDURE SetDocLObrabMDUID(:MINDUID, :INECR, :BIT)",
        "SELECT AccID, PersonID, Name, Komentar, AbonImage FROM Tituls",
        "SELECT D.TransID, D.DocType, D.AccID, D.EcrID, D.PersonID, D.CardID, D.Oborot, D.Suma_Bonus, D.Data, "
        "D.AccMemID FROM DOCCARD_BONUS D WHERE (D.AccId = :AccId) AND (D.Data BETWEEN :OtKoga AND :DoKoga) "
        "ORDER BY D.Data, D.TransId;",
        "SELECT Data, DocType, ErrCode, Suma, Discount, AccId, CardID, CardNum, EcrId, EcrKomentar, PersonId, "
        "AbonName, AbonImage, TitulName FROM EventMonitor",
    };
    for (const char* sql : statements) {
        TIBSQL s(tr);
        s.SetSQL(sql);
        EXPECT_NO_THROW(s.Prepare()) << sql;
    }
}

TEST_F(Schema, ConfigCarriesEveryProgramVersion) {
    std::vector<std::pair<std::string, int>> rows;
    for (Run("SELECT DB_Options, DB_Version FROM Config ORDER BY DB_Options"); !q.Eof(); q.Next())
        rows.emplace_back(q.Fields(0).AsString(), q.Fields(1).AsInteger());
    std::vector<std::pair<std::string, int>> expected = {
        {"ACC_FEED", 3001},     {"BACKOFFICE", 3007},   {"IMPORTER", 3002}, {"ORDERPRINTER", 3001},
        {"RECEIPTRELAY", 3004}, {"SALESPOSTER", 3004}, {"ZIZEDIZIV", 3003},
    };
    // Other tests of this program may add keys of their own.
    for (const auto& row : expected) EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row.first;
}

TEST_F(Schema, FunctionsAgreeOnTheBits) {
    q.SetSQL("SELECT BitTST(5, 0), BitTST(5, 1), BitTST(5, 2), BitSet(5, 0), BitSet(5, 1), BitSet(0, 8), "
             "BitTST(NULL, 0), NVL(NULL), NVL(2.5), UpCase(:T) FROM RDB$DATABASE");
    q.ParamByName("T").SetString(Ansi("чай ёж abc"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    EXPECT_EQ(q.Fields(1).AsInteger(), 0);
    EXPECT_EQ(q.Fields(2).AsInteger(), 1);
    EXPECT_EQ(q.Fields(3).AsInteger(), 5); // setting a set bit changes nothing
    EXPECT_EQ(q.Fields(4).AsInteger(), 7);
    EXPECT_EQ(q.Fields(5).AsInteger(), 256);
    EXPECT_EQ(q.Fields(6).AsInteger(), 0);
    EXPECT_EQ(q.Fields(7).AsCurrency(), Currency());
    EXPECT_EQ(q.Fields(8).AsCurrency(), C("2.5"));
    EXPECT_EQ(q.Fields(9).AsString(), Ansi("ЧАЙ ЁЖ ABC"));
}

TEST_F(Schema, SubscribersCardsAndAccountsFillTheirOwnColumns) {
    Run("INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
    Run("INSERT INTO Accounts (AccID, AccType, Saldo, Overdraft, Holds) VALUES (1234, 1, 100, 20, 5)");
    Run("INSERT INTO Members (AccID, Name) VALUES (1234, 'holder')"); // AccMemID left out
    Run("INSERT INTO Members (AccID, AccMemID, Name) VALUES (1234, 3, 'third')");
    Run("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (7, 'C7', 1234, 3)");
    Run("INSERT INTO Cards (CardID, CardNum) VALUES (8, 'C8')");
    Run("SELECT PersonID FROM Members WHERE AccID = 1234 ORDER BY AccMemID");
    EXPECT_EQ(q.Fields(0).AsInt64(), 123400);
    q.Next();
    EXPECT_EQ(q.Fields(0).AsInt64(), 123403);
    q.Close();
    EXPECT_EQ(Run("SELECT PersonID FROM Cards WHERE CardID = 7").Fields(0).AsInt64(), 123403);
    EXPECT_TRUE(Run("SELECT PersonID FROM Cards WHERE CardID = 8").Fields(0).IsNull());
    EXPECT_EQ(Run("SELECT Available FROM Accounts WHERE AccID = 1234").Fields(0).AsCurrency(), C("115"));
    EXPECT_EQ(Run("SELECT Name FROM Tituls WHERE AccID = 1234").Fields(0).AsString(), "holder");
    EXPECT_THROW(Run("INSERT INTO Members (AccID, AccMemID) VALUES (1234, 100)"), EIBError);

    // Deleting the account is not refused: its subscribers go, their cards are freed.
    Run("DELETE FROM Accounts WHERE AccID = 1234");
    EXPECT_EQ(Run("SELECT COUNT(*) FROM Members WHERE AccID = 1234").Fields(0).AsInteger(), 0);
    Run("SELECT AccID, AccMemID, PersonID FROM Cards WHERE CardID = 7");
    EXPECT_TRUE(q.Fields(0).IsNull() && q.Fields(1).IsNull() && q.Fields(2).IsNull());
    EXPECT_EQ(Run("SELECT COUNT(*) FROM DeletedMembers WHERE AccID = 1234 AND EraseDate IS NOT NULL")
                  .Fields(0)
                  .AsInteger(),
              2);
}

TEST_F(Schema, CardDocumentsAndTheViewsOverThem) {
    Run("INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
    Run("INSERT INTO Accounts (AccID, AccType) VALUES (55, 1)");
    Run("INSERT INTO Members (AccID, Name) VALUES (55, 'holder')");
    Run("INSERT INTO Members (AccID, AccMemID, Name) VALUES (55, 1, 'child')");
    Run("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (550, 'N550', 55, 1)");
    Run("INSERT INTO Kasi (LogNo, ID, Komentar) VALUES (55, 5500, 'bar')");
    auto doc = [&](int type, const char* suma, const char* discount) {
        Run(std::string("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Discount, EcrID, CardID) "
                        "VALUES (Gen_ID(tb_Doc_Id, 1), ") +
            std::to_string(type) + ", 55, 1, " + suma + ", " + discount + ", 5500, 550)");
    };
    doc(1, "12.00", "NULL");
    doc(52, "40.00", "5");  // a discount of 2.00 paid with bonus
    doc(70, "3.00", "NULL"); // bonus gained
    doc(80, "1.50", "NULL"); // carry-forward
    Run("INSERT INTO EventCard (TransID, AccID, AccMemID, Suma, EcrID, CardID, DocType, ErrCode) "
        "VALUES (Gen_ID(tb_Doc_Id, 1), 55, 1, 9, 5500, 550, 1, 12)");
    Run("SELECT DiscSuma, PersonID, Data FROM DocCard WHERE AccID = 55 AND DocType = 52");
    EXPECT_EQ(q.Fields(0).AsCurrency(), C("2.00"));
    EXPECT_EQ(q.Fields(1).AsInt64(), 5501);
    EXPECT_FALSE(q.Fields(2).IsNull());
    q.Close();
    // The bonus summary: gained and carried forward less spent.
    EXPECT_EQ(Run("SELECT SUM(Suma_Bonus) FROM DocCard_Bonus WHERE AccID = 55").Fields(0).AsCurrency(), C("2.50"));
    EXPECT_EQ(Run("SELECT Suma_Bonus FROM DocCard_Bonus WHERE AccID = 55 AND DocType = 80").Fields(0).AsCurrency(),
              C("1.50"));
    EXPECT_EQ(Run("SELECT Oborot FROM DocCard_Bonus WHERE AccID = 55 AND DocType = 52").Fields(0).AsCurrency(),
              C("40"));
    Run("SELECT ErrCode, CardNum, EcrKomentar, PersonId, AbonName, TitulName FROM EventMonitor "
        "WHERE AccId = 55 ORDER BY ErrCode DESC");
    EXPECT_EQ(q.Fields(0).AsInteger(), 12);
    EXPECT_EQ(q.Fields(1).AsString(), "N550");
    EXPECT_EQ(q.Fields(2).AsString(), "bar");
    EXPECT_EQ(q.Fields(3).AsInt64(), 5501);
    EXPECT_EQ(q.Fields(4).AsString(), "child");
    EXPECT_EQ(q.Fields(5).AsString(), "holder");
    int rows = 1;
    while (q.Next()) ++rows;
    EXPECT_EQ(rows, 5);
}

// The refusals the registers' forms turn into their own messages, by SQL code.
TEST_F(Schema, TypesInUseAndPhysicalCardNumbersAreGuarded) {
    auto sqlCodeOf = [&](const std::string& sql) {
        try {
            Run(sql);
        } catch (const EIBError& e) {
            return e.SQLCode();
        }
        return 0;
    };
    Run("INSERT INTO AccTypes (TypeID, AccName) VALUES (21, 'used')");
    Run("INSERT INTO AccTypes (TypeID, AccName) VALUES (22, 'unused')");
    Run("INSERT INTO Accounts (AccID, AccType) VALUES (2100, 21)");
    Run("INSERT INTO Members (AccID, AccMemID, Name) VALUES (2100, 4, 'fourth')");
    EXPECT_EQ(sqlCodeOf("INSERT INTO Accounts (AccID, AccType) VALUES (2101, 23)"), -530); // no such type
    EXPECT_EQ(sqlCodeOf("DELETE FROM AccTypes WHERE TypeID = 21"), -530);
    EXPECT_EQ(sqlCodeOf("DELETE FROM AccTypes WHERE TypeID = 22"), 0);
    // A renumbered type keeps its accounts.
    EXPECT_EQ(sqlCodeOf("UPDATE AccTypes SET TypeID = 24 WHERE TypeID = 21"), 0);
    EXPECT_EQ(Run("SELECT AccType FROM Accounts WHERE AccID = 2100").Fields(0).AsInteger(), 24);
    q.Close();

    Run("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (2101, 'P-2101', 2100, 4)");
    EXPECT_EQ(sqlCodeOf("INSERT INTO Cards (CardID, CardNum) VALUES (2102, 'P-2101')"), -803);
    EXPECT_EQ(sqlCodeOf("INSERT INTO Cards (CardID, CardNum) VALUES (2101, 'P-2199')"), -803);
    EXPECT_EQ(sqlCodeOf("INSERT INTO Cards (CardID, CardNum) VALUES (2103, NULL)"), 0);
    EXPECT_EQ(sqlCodeOf("INSERT INTO Cards (CardID, CardNum) VALUES (2104, NULL)"), 0);
    EXPECT_EQ(sqlCodeOf("INSERT INTO Cards (CardID) VALUES (NULL)"), -625);
    // A card holder keeps its number; a deleted subscriber's card is free again.
    EXPECT_EQ(sqlCodeOf("UPDATE Members SET AccMemID = 5 WHERE AccID = 2100 AND AccMemID = 4"), -530);
    Run("DELETE FROM Members WHERE AccID = 2100 AND AccMemID = 4");
    EXPECT_TRUE(Run("SELECT PersonID FROM Cards WHERE CardID = 2101").Fields(0).IsNull());
}

TEST_F(Schema, SalesTablesFillTheirOwnColumnsAndTheProceduresMarkLines) {
    Run("INSERT INTO Nomen (PluCod, Ime) VALUES (4711, 'x')");
    EXPECT_EQ(Run("SELECT sPluCod FROM Nomen WHERE PluCod = 4711").Fields(0).AsString(), "4711");
    Run("INSERT INTO DocH (DocUniqID, Ecr, Nulirane, Vreme, Total0, Total1, Nadbavki, FiscPrinted) "
        "VALUES (9001, 8, 3, '2024-05-06 13:14:15', 1.5, 2, NULL, 0)");
    Run("INSERT INTO DocH (DocUniqID, Ecr, Nulirane, Vreme, FiscPrinted) VALUES (9002, 8, 3, '2024-05-07 10:00', 1)");
    Run("SELECT SumTotal, VremeToDate, AutoFisc, Obrab, OPrnObrab FROM DocH WHERE DocUniqID = 9001");
    EXPECT_EQ(q.Fields(0).AsCurrency(), C("3.5"));
    EXPECT_EQ(q.Fields(1).AsString(), "06.05.2024");
    EXPECT_EQ(q.Fields(2).AsInteger(), 1); // waits for its fiscal receipt
    EXPECT_EQ(q.Fields(3).AsInteger(), 0);
    EXPECT_EQ(q.Fields(4).AsInteger(), 0);
    q.Close();
    EXPECT_EQ(Run("SELECT AutoFisc FROM DocH WHERE DocUniqID = 9002").Fields(0).AsInteger(), 0);

    for (const char* values : {"(9001, 1, 2.00)", "(9001, 2, 2.00)", "(9001, 1, 3.00)", "(9002, 1, 2.00)"})
        Run(std::string("INSERT INTO DocL (DocUniqID, Plu, Cena) VALUES ") + values);
    // Flags start at 0, never NULL, so BitTST(x, n) = 0 finds the new lines.
    EXPECT_EQ(Run("SELECT COUNT(*) FROM DocL WHERE DocUniqID >= 9001 AND BitTST(Obrab, 0) = 0 AND OPrnObrab = 0")
                  .Fields(0)
                  .AsInteger(),
              4);
    q.SetSQL("EXECUTE PROCEDURE SETDOCLOBRABBYECR(:OTVREME, :DOVREME, :INECR, :BIT, :INPLU, :INCENA, :INNUL)");
    q.ParamByName("OTVREME").SetString("2024-05-06 00:00:00");
    q.ParamByName("DOVREME").SetString("2024-05-06 23:59:59.999");
    q.ParamByName("INECR").SetInteger(8);
    q.ParamByName("BIT").SetInteger(0);
    q.ParamByName("INPLU").SetInt64(1);
    q.ParamByName("INCENA").SetCurrency(C("2"));
    q.ParamByName("INNUL").SetInteger(3);
    q.ExecQuery();
    q.ExecQuery(); // twice does no harm
    Run("SELECT DocUniqID, Plu, Cena, Obrab FROM DocL WHERE DocUniqID >= 9001 ORDER BY DocUniqID, Plu, Cena");
    std::vector<int> obrab;
    for (; !q.Eof(); q.Next()) obrab.push_back(q.Fields(3).AsInteger());
    EXPECT_EQ(obrab, (std::vector<int>{1, 0, 0, 0})); // only item 1 at 2.00 of that day

    q.SetSQL("EXECUTE PROCEDURE SetDocLObrabMDUID(:MINDUID, :INECR, :BIT)");
    q.ParamByName("MINDUID").SetInteger(9002);
    q.ParamByName("INECR").SetInteger(8);
    q.ParamByName("BIT").SetInteger(1);
    q.ExecQuery();
    obrab.clear();
    for (Run("SELECT Obrab FROM DocL WHERE DocUniqID >= 9001 ORDER BY DocUniqID, Plu, Cena"); !q.Eof(); q.Next())
        obrab.push_back(q.Fields(0).AsInteger());
    EXPECT_EQ(obrab, (std::vector<int>{1, 0, 0, 2}));
}

// The export's summarised marking: a sale in the day's last ten-thousandth
// of a second belongs to its day, the next midnight to the next day, and the
// document bounds keep the marking to what the export selected.
TEST_F(Schema, SummarisedMarkingTakesTheHalfOpenDayWithinTheDocumentBounds) {
    struct Doc {
        int id;
        const char* vreme;
    } docs[] = {{9101, "2024-06-01 00:00:00"},      {9102, "2024-06-01 23:59:59.9999"},
                {9103, "2024-06-02 00:00:00"},      {9104, "2024-06-01 12:00:00"},
                {9105, "2024-06-01 13:00:00"}};
    for (const Doc& d : docs) {
        Run("INSERT INTO DocH (DocUniqID, Ecr, Nulirane, Vreme, FiscPrinted) VALUES (" + std::to_string(d.id) +
            ", 9, 4, '" + d.vreme + "', 1)");
        Run("INSERT INTO DocL (DocUniqID, Plu, Cena) VALUES (" + std::to_string(d.id) + ", 7, 1.00)");
    }
    struct Call {
        const char* what;
        std::optional<int> minDuid, maxDuid;
        std::vector<int> marked;
    } calls[] = {
        {"no bounds: the whole day", {}, {}, {9101, 9102, 9104, 9105}},
        {"bounded", 9102, 9104, {9102, 9104}},
    };
    for (const Call& c : calls) {
        Run("UPDATE DocL SET Obrab = 0 WHERE DocUniqID BETWEEN 9101 AND 9105");
        q.SetSQL("EXECUTE PROCEDURE SETDOCLOBRABBYECR(:OTVREME, :DOVREME, :INECR, :BIT, :INPLU, :INCENA, :INNUL, "
                 ":MINDUID, :MAXDUID)");
        q.ParamByName("OTVREME").SetString("2024-06-01 00:00:00");
        q.ParamByName("DOVREME").SetString("2024-06-01 23:59:59.999");
        q.ParamByName("INECR").SetInteger(9);
        q.ParamByName("BIT").SetInteger(0);
        q.ParamByName("INPLU").SetInt64(7);
        q.ParamByName("INCENA").SetCurrency(C("1"));
        q.ParamByName("INNUL").SetInteger(4);
        if (c.minDuid) q.ParamByName("MINDUID").SetInteger(*c.minDuid); else q.ParamByName("MINDUID").Clear();
        if (c.maxDuid) q.ParamByName("MAXDUID").SetInteger(*c.maxDuid); else q.ParamByName("MAXDUID").Clear();
        q.ExecQuery();
        std::vector<int> marked;
        for (Run("SELECT DocUniqID FROM DocL WHERE DocUniqID BETWEEN 9101 AND 9105 AND Obrab = 1 "
                 "ORDER BY DocUniqID");
             !q.Eof(); q.Next())
            marked.push_back(q.Fields(0).AsInteger());
        EXPECT_EQ(marked, c.marked) << c.what;
    }

    Run("UPDATE DocL SET Obrab = 0 WHERE DocUniqID BETWEEN 9101 AND 9105");
    Run("EXECUTE PROCEDURE SetDocLObrabMDUID(9102, 9, 0, 9104)");
    std::vector<int> marked;
    for (Run("SELECT DocUniqID FROM DocL WHERE DocUniqID BETWEEN 9101 AND 9105 AND Obrab = 1 ORDER BY DocUniqID");
         !q.Eof(); q.Next())
        marked.push_back(q.Fields(0).AsInteger());
    EXPECT_EQ(marked, (std::vector<int>{9102, 9103, 9104}));
}

// A type or an account made without limits has none: a limit of 0 would
// refuse every payment while the forms show it empty.
TEST_F(Schema, ALimitNotGivenIsNoLimit) {
    Run("INSERT INTO AccTypes (TypeID, AccName) VALUES (31, 'no limits')");
    Run("INSERT INTO Accounts (AccID, AccType) VALUES (3100, 31)");
    for (const char* table : {"AccTypes", "Accounts"}) {
        Run(std::string("SELECT LimTr, LimDay, LimWeek FROM ") + table + " WHERE " +
            (std::string(table) == "AccTypes" ? "TypeID = 31" : "AccID = 3100"));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << table << " " << i;
        q.Close();
    }
}

// The definitions a database holds, each as one text: the columns with their
// types, nullability and defaults, the functions, triggers and indexes.
std::vector<std::string> Definitions(TIBDatabase& db) {
    std::vector<std::string> all;
    for (const char* sql : {
             "SELECT TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE || ' ' || "
             "COALESCE(F.RDB$FIELD_SCALE, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) || ' ' || "
             "COALESCE(RF.RDB$DEFAULT_SOURCE, '-') || ' ' || COALESCE(F.RDB$COMPUTED_SOURCE, '-') "
             "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
             "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
             "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
             "SELECT TRIM(RDB$FUNCTION_NAME) || ' ' || RDB$FUNCTION_SOURCE FROM RDB$FUNCTIONS "
             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
             "SELECT TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME) || ' ' || RDB$TRIGGER_TYPE || ' ' || "
             "RDB$TRIGGER_SEQUENCE || ' ' || COALESCE(RDB$TRIGGER_INACTIVE, 0) || ' ' || RDB$TRIGGER_SOURCE "
             "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
             "SELECT TRIM(I.RDB$INDEX_NAME) || ' ' || TRIM(I.RDB$RELATION_NAME) || ' ' || COALESCE(I.RDB$UNIQUE_FLAG, 0) "
             "|| ' ' || (SELECT LIST(TRIM(S.RDB$FIELD_NAME)) FROM RDB$INDEX_SEGMENTS S "
             "WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME) FROM RDB$INDICES I "
             "WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND I.RDB$INDEX_NAME NOT STARTING WITH 'RDB$' ORDER BY 1",
         }) {
        const std::vector<std::string> rows = CommittedColumn(db, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

// What one list of definitions holds and the other does not, for the
// failure's message: "-" the schema's, "+" the database's.
std::string Difference(const std::vector<std::string>& schema, const std::vector<std::string>& database) {
    std::string out;
    for (const std::string& d : schema)
        if (std::find(database.begin(), database.end(), d) == database.end()) out += "\n- " + d;
    for (const std::string& d : database)
        if (std::find(schema.begin(), schema.end(), d) == schema.end()) out += "\n+ " + d;
    return out;
}

// A database of the earlier schema: the discount value in floating point,
// limits that default to 0, no table of folded payments nor of staged records.
const char* const kEarlierSchema = R"(
SET TERM ^ ;
CREATE OR ALTER TRIGGER DocCard_Fill FOR DocCard ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.AccID IS NULL OR NEW.AccMemID IS NULL) THEN
    NEW.PersonID = NULL;
  ELSE
    NEW.PersonID = NEW.AccID * 100 + NEW.AccMemID;
  IF (NEW.DocType BETWEEN 50 AND 69) THEN
    NEW.DiscSuma = COALESCE(NEW.Suma * NEW.Discount / 100, 0);
  ELSE
    NEW.DiscSuma = 0;
  NEW.Znak = SIGN(NEW.Suma);
END^
SET TERM ; ^
DROP FUNCTION DiscountValue;
DROP TABLE FoldedPayments;
DROP TABLE StagedRecords;
ALTER TABLE AccTypes ALTER COLUMN LimTr SET DEFAULT 0, ALTER COLUMN LimDay SET DEFAULT 0, ALTER COLUMN LimWeek SET DEFAULT 0;
ALTER TABLE Accounts ALTER COLUMN LimTr SET DEFAULT 0, ALTER COLUMN LimDay SET DEFAULT 0, ALTER COLUMN LimWeek SET DEFAULT 0;
INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'earlier');
INSERT INTO Accounts (AccID, AccType, LimDay) VALUES (10, 1, 0);
INSERT INTO DocCard (TransID, DocType, AccID, Suma, Discount) VALUES (1, 50, 10, 4.27, 50);
INSERT INTO DocCard (TransID, DocType, AccID, Suma, Discount) VALUES (2, 52, 10, 0.05, 10);
INSERT INTO DocCard (TransID, DocType, AccID, Suma) VALUES (3, 1, 10, 4.27);
COMMIT;
)";

TEST(SchemaUpgrade, BringsAnEarlierDatabaseToTheSchemasDefinitionsAndLeavesACurrentOneAsItIs) {
    const std::string upgrade = ReadFileBytes(UpgradeScriptPath());
    TTestDatabase current, earlier;
    TIBDatabase now, old;
    current.Connect(now);
    earlier.Connect(old);
    const std::vector<std::string> schema = Definitions(now);
    ExecuteSqlScript(now, upgrade);
    EXPECT_EQ(Difference(schema, Definitions(now)), "");

    ExecuteSqlScript(old, kEarlierSchema);
    EXPECT_EQ(CommittedColumn(old, "SELECT DiscSuma FROM DocCard WHERE TransID = 1"), std::vector<std::string>{"2.13"});
    ASSERT_NE(Difference(schema, Definitions(old)), "");
    ExecuteSqlScript(old, upgrade);
    EXPECT_EQ(Difference(schema, Definitions(old)), "");
    ExecuteSqlScript(old, upgrade); // again: nothing left to do
    EXPECT_EQ(Difference(schema, Definitions(old)), "");
    // The stored discounts get the value the service booked; a stored limit stays.
    EXPECT_EQ(CommittedColumn(old, "SELECT DiscSuma FROM DocCard ORDER BY TransID"),
              (std::vector<std::string>{"2.14", "0.01", "0"}));
    EXPECT_EQ(CommittedColumn(old, "SELECT LimDay FROM Accounts WHERE AccID = 10"), std::vector<std::string>{"0"});
}

TEST_F(Schema, LogRowsNumberThemselves) {
    Run("INSERT INTO Log (Ecr, Buff) VALUES (1, 'a')");
    Run("INSERT INTO Log (Ecr, Buff) VALUES (1, 'b')");
    Run("SELECT LogID, Vreme FROM Log WHERE Buff IN ('a', 'b') ORDER BY Buff");
    std::int64_t first = q.Fields(0).AsInt64();
    EXPECT_FALSE(q.Fields(1).IsNull());
    q.Next();
    EXPECT_GT(q.Fields(0).AsInt64(), first);
}

} // namespace
