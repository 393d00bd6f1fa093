// Everything the relay works with, for its tests: a fresh database with the
// ECRs, operators and items of the fixture and helpers that write sales
// documents and read back what the relay did to them (TRelayDatabase); and
// for end-to-end runs the ECR server on a pseudo-terminal with simulated
// registers, the fiscal ECR 9 and the commanding ECRs 3 and 4
// (TRelayWorld). Every wait is bounded and runs the Qt event loop.
#pragma once

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "receiptrelay/RecordPump.h"
#include "receiptrelay/RelayRecords.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/LangTbl.h"
#include "tillserver/ServerEngine.h"
#include "tillserver/SrvSettings.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <cstdio>
#include <string>
#include <vector>

class TRelayDatabase {
public:
    static constexpr int kFiscal = 9;
    static constexpr int kCommanding = 3;
    static constexpr int kOtherCommanding = 4;
    static constexpr std::int64_t kSummaryPlu = 999999999999;

    // fiscalModel: Kasi.Model of the fiscal ECR (3: a locked keyboard, 1: an active one).
    explicit TRelayDatabase(int fiscalModel = 3, int decPoint = 2) { Fill(fiscalModel, decPoint); }
    // The database on a server of the test's own.
    explicit TRelayDatabase(const TPrivateFirebird& server, int fiscalModel = 3, int decPoint = 2)
        : database(server) {
        Fill(fiscalModel, decPoint);
    }
    ~TRelayDatabase() {
        db.Close();
        CloseLog();
    }

private:
    void Fill(int fiscalModel, int decPoint) {
        ProgramLog().SetModulePath(dir.File("receiptrelay"));
        ProgramLog().SetLevelMask(0xFF);
        OpenLog();
        database.Connect(db);
        Exec("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (9, 100009, " +
             std::to_string(fiscalModel) + ", 'FISCAL', " + std::to_string(decPoint) + ")");
        Exec("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (3, 100003, 2, 'BAR', 2)");
        Exec("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (4, 100004, 2, 'TERRACE', 2)");
        Exec("INSERT INTO Opers (OperNo, ImeOper) VALUES (5, 'IVAN')");
        Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (15, 'COLA', 1, 2, 2)");
        Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (16, 'TEA', 2, 3, 2)");
        Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (17, 'WINE', 1, 4, 1)");
        Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (999999999999, '" +
             Ansi("КОНСУМАЦИЯ") + "', 1, 1, 2)");
    }

public:

    // --- The database ---------------------------------------------------------

    void Exec(const std::string& sql) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL(sql);
        q.ExecQuery();
        q.Close();
        t.Commit();
    }
    // The first column of the first row, as text ("" for none or NULL).
    std::string Value(const std::string& sql) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL(sql);
        q.ExecQuery();
        std::string v = q.Eof() ? std::string() : q.Fields(0).AsString();
        q.Close();
        t.Commit();
        return v;
    }
    std::vector<std::string> Rows(const std::string& sql) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL(sql);
        std::vector<std::string> rows;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            std::string row;
            for (std::size_t i = 0; i < q.FieldCount(); ++i)
                row += (i ? " " : "") + (q.Fields(i).IsNull() ? "NULL" : q.Fields(i).AsString());
            rows.push_back(row);
        }
        q.Close();
        t.Commit();
        return rows;
    }

    struct TLine {
        std::int64_t Plu;
        const char* Cena;
        const char* Qty;
        int Vat = 2;
    };
    // A posted sales document of the ECR (operator 5, table 57) with its
    // lines; Total0 is their sum plus the surcharge.
    int AddDocument(int ecr, int bon, const std::vector<TLine>& lines, const char* nadbavki = "0",
                    int autoFisc = 1) {
        const int doc = std::stoi(Value("SELECT gen_id(DOC_ID_GEN, 1) FROM RDB$DATABASE"));
        Currency sum = *Currency::Parse(nadbavki);
        for (const TLine& l : lines)
            sum += *Currency::Parse(l.Cena) * Currency::Parse(l.Qty)->ToDouble();
        Exec("INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
             "FiscPrinted, Masa, Nadbavki, AutoFisc) VALUES (" +
             std::to_string(doc) + ", 700, " + std::to_string(ecr) + ", 100000, 1, CURRENT_TIMESTAMP, 5, " +
             std::to_string(bon) + ", " + sum.ToString(2) + ", 0, 57, " + nadbavki + ", " +
             std::to_string(autoFisc) + ")");
        for (const TLine& l : lines) {
            const Currency total = *Currency::Parse(l.Cena) * Currency::Parse(l.Qty)->ToDouble();
            Exec("INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat) VALUES (" +
                 std::to_string(doc) + ", " + std::to_string(l.Plu) + ", " + l.Cena + ", " + l.Qty + ", " +
                 total.ToString(2) + ", 128, " + std::to_string(l.Vat) + ")");
        }
        return doc;
    }
    int FiscPrinted(int doc) {
        return std::stoi(Value("SELECT FiscPrinted FROM DocH WHERE DocUniqID = " + std::to_string(doc)));
    }
    // "plu cena printed" of every line of the document, by item and price.
    std::vector<std::string> LineMarks(int doc) {
        return Rows("SELECT Plu, Cena, BitTST(Obrab, 1) FROM DocL WHERE DocUniqID = " + std::to_string(doc) +
                    " ORDER BY Plu, Cena");
    }
    // The fiscal ECR's document of a printed one: "Ecr EcrId Nulirane OperNo Bon FiscPrinted Nadbavki".
    std::vector<std::string> FiscalDocument(int doc) {
        return Rows("SELECT Ecr, EcrId, Nulirane, OperNo, Bon, FiscPrinted, Nadbavki FROM DocH WHERE DocSrvId = " +
                    std::to_string(-doc));
    }
    // Its lines: "plu cena qty total".
    std::vector<std::string> FiscalLines(int doc) {
        return Rows("SELECT L.Plu, L.Cena, L.Qty, L.Total FROM DocL L JOIN DocH H ON H.DocUniqID = L.DocUniqID "
                    "WHERE H.DocSrvId = " + std::to_string(-doc) + " ORDER BY L.Plu, L.Cena");
    }
    // "plu cena qty total trncode" of the fiscal ECR's staged lines.
    std::vector<std::string> StagedLines() {
        return Rows("SELECT Plu, Cena, Qty, Total, TrnCode FROM TrnLines WHERE Ecr = 9 ORDER BY TrnCode, Plu");
    }

    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
};

class TRelayWorld : public TRelayDatabase {
public:
    explicit TRelayWorld(int fiscalModel = 3, int decPoint = 2) : TRelayDatabase(fiscalModel, decPoint) {
        for (int ecr : {kFiscal, kCommanding, kOtherCommanding})
            sim.AddEcr(ecr);
        sim.Start();
        record = DefaultSrvSettings();
        engine.SetVersionText("v1.0.8.1");
        engine.Start(sim.PortName(), 38400, 0, 1, record);
    }
    ~TRelayWorld() { engine.Stop(); }

    // --- The registers -----------------------------------------------------------

    // The fiscal ECR's text as it prints it (its own code page).
    static std::string Printed(const std::string& ansi) { return PcToEcrText(CodeTableOf(1), ansi); }
    // The mode of a run: the fiscal ECR 9 (model 3 with a locked keyboard, else 1),
    // the commanding ECRs 3 and 4.
    static TRelayMode Mode(bool locked, bool autoPrint, bool summarized) {
        TRelayMode m;
        m.KeyboardLocked = locked;
        m.AutoPrint = autoPrint;
        m.Summarized = summarized;
        m.FiscalEcr = kFiscal;
        m.FiscalModel = locked ? 3 : 1;
        m.FiscalDecPoint = 2;
        m.Summary = {kSummaryPlu, Ansi("КОНСУМАЦИЯ"), 2, 1, 1};
        m.DefTaxGroup = 2;
        m.CommandingEcrs.Include(kCommanding);
        m.CommandingEcrs.Include(kOtherCommanding);
        return m;
    }

    // The six header lines the fiscal ECR prints for a receipt of operator 5 at table 57.
    static std::vector<std::string> Header(int bon, int ecr, const char* komentar) {
        char pos[32];
        std::snprintf(pos, sizeof pos, "POS:%2d %-10.10s", ecr, komentar);
        char receipt[16];
        std::snprintf(receipt, sizeof receipt, "%4d", bon);
        return {"X ..................;;;;;", "X " + Printed(Ansi("С-КA: ") + receipt) + ";;;;;",
                "X " + Printed(pos) + ";;;;;", "X " + Printed(Ansi("ОПР: 5 IVAN      ")) + ";;;;;",
                "X " + Printed(Ansi("МАСА:   5-7")) + ";;;;;", "X ..................;;;;;"};
    }

    // The parts one after the other.
    static std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    // The journal of the fiscal ECR with the kinds of its records: "X ...", "L ...".
    std::vector<std::string> Journal() {
        std::vector<std::string> out;
        for (const TSimPrinted& p : sim.Printed(kFiscal))
            out.push_back(std::string(1, p.Kind) + " " + p.Text);
        return out;
    }
    // The answer blocks an ECR got.
    std::vector<std::string> Answers(int ecr) {
        std::vector<std::string> out;
        for (const TSimBlock& b : sim.Received(ecr))
            out.push_back(b.Text);
        return out;
    }

    TEcrSimulator sim;
    TSrvSettingsRecord record;
    TServerEngine engine; // last: stops first
};
