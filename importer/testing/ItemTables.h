// For the importer's tests: a test database whose item tables start empty,
// rows put in and read back in key order, and import files written beside.
#pragma once

#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "platform/Currency.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TNomenRow {
    std::int64_t PluCod = 0;
    std::optional<std::string> BarCod;
    std::optional<std::string> BigIme;
    std::optional<std::string> Ime;
    std::string Cena = "0"; // as the text export writes it
    int Stn = 1, Grp = 1, Vat = 2;
    std::optional<std::string> ArtGrupa = "N", CialoQty = "N";
    std::optional<std::string> Miarka, Enabled, Internal;
    bool operator==(const TNomenRow&) const = default;
};

struct TBarCodeRow {
    std::int64_t Plu = 0;
    int BarNo = 0;
    std::optional<std::string> BarCode;
    bool operator==(const TBarCodeRow&) const = default;
};

inline void PrintTo(const TBarCodeRow& r, std::ostream* os) {
    *os << "(" << r.Plu << "," << r.BarNo << "," << (r.BarCode ? *r.BarCode : "NULL") << ")";
}

class TItemTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramLog().SetModulePath(dir.File("Importer"));
        OpenLog();
        SharedTestDatabase().Connect(db);
        Exec("DELETE FROM NomenBarCodes");
        Exec("DELETE FROM Nomen");
    }
    void TearDown() override {
        db.Close();
        CloseLog();
    }

    // Runs one statement in a transaction of its own.
    void Exec(const std::string& sql) {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        tr.Commit();
    }

    void PutItem(const TNomenRow& r) {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(
            "INSERT INTO Nomen(PluCod,BarCod,BigIme,Ime,Cena,Stn,Grp,VAT,ArtGrupa,CialoQty,Miarka)"
            " VALUES(:PluCod,:BarCod,:BigIme,:Ime,:Cena,:Stn,:Grp,:VAT,:ArtGrupa,:CialoQty,:"
            "Miarka)");
        q.ParamByName("PluCod").SetInt64(r.PluCod);
        auto text = [&](const char* name, const std::optional<std::string>& v) {
            if (v)
                q.ParamByName(name).SetString(*v);
            else
                q.ParamByName(name).Clear();
        };
        text("BarCod", r.BarCod);
        text("BigIme", r.BigIme);
        text("Ime", r.Ime);
        q.ParamByName("Cena").SetCurrency(*Currency::Parse(r.Cena));
        q.ParamByName("Stn").SetInteger(r.Stn);
        q.ParamByName("Grp").SetInteger(r.Grp);
        q.ParamByName("VAT").SetInteger(r.Vat);
        text("ArtGrupa", r.ArtGrupa);
        text("CialoQty", r.CialoQty);
        text("Miarka", r.Miarka);
        q.ExecQuery();
        tr.Commit();
    }
    // An item with the given code and name and the defaults of TNomenRow.
    void PutItem(std::int64_t plu, const std::string& name = "Item") {
        TNomenRow r;
        r.PluCod = plu;
        r.BarCod = "";
        r.BigIme = r.Ime = name;
        PutItem(r);
    }

    void PutBarcode(std::int64_t plu, int barNo, const std::optional<std::string>& barCode) {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("INSERT INTO NomenBarCodes(Plu,BarNo,BarCode) VALUES(:Plu,:BarNo,:BarCode)");
        q.ParamByName("Plu").SetInt64(plu);
        q.ParamByName("BarNo").SetInteger(barNo);
        if (barCode)
            q.ParamByName("BarCode").SetString(*barCode);
        else
            q.ParamByName("BarCode").Clear();
        q.ExecQuery();
        tr.Commit();
    }

    std::vector<TNomenRow> Items() {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(
            "SELECT PluCod,BarCod,BigIme,Ime,Cena,Stn,Grp,VAT,ArtGrupa,CialoQty,Miarka,Enabled,"
            "Internal FROM Nomen ORDER BY PluCod");
        std::vector<TNomenRow> rows;
        auto text = [&q](std::size_t i) -> std::optional<std::string> {
            if (q.Fields(i).IsNull()) return std::nullopt;
            return q.Fields(i).AsString();
        };
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            TNomenRow r;
            r.PluCod = q.Fields(0).AsInt64();
            r.BarCod = text(1);
            r.BigIme = text(2);
            r.Ime = text(3);
            r.Cena = q.Fields(4).AsCurrency().ToString(2);
            r.Stn = q.Fields(5).AsInteger();
            r.Grp = q.Fields(6).AsInteger();
            r.Vat = q.Fields(7).AsInteger();
            r.ArtGrupa = text(8);
            r.CialoQty = text(9);
            r.Miarka = text(10);
            r.Enabled = text(11);
            r.Internal = text(12);
            rows.push_back(r);
        }
        tr.Commit();
        return rows;
    }

    std::vector<std::int64_t> Codes() {
        std::vector<std::int64_t> codes;
        for (const TNomenRow& r : Items())
            codes.push_back(r.PluCod);
        return codes;
    }

    std::vector<TBarCodeRow> Barcodes() {
        TIBTransaction tr(db);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT Plu,BarNo,BarCode FROM NomenBarCodes ORDER BY Plu,BarNo");
        std::vector<TBarCodeRow> rows;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            TBarCodeRow r{q.Fields(0).AsInt64(), q.Fields(1).AsInteger(), std::nullopt};
            if (!q.Fields(2).IsNull()) r.BarCode = q.Fields(2).AsString();
            rows.push_back(r);
        }
        tr.Commit();
        return rows;
    }

    // Writes an import file of program text (Windows-1251 from UTF-8 source).
    std::string File(const std::string& name, const std::string& utf8) {
        WriteFileBytes(dir.File(name), Ansi(utf8));
        return dir.File(name);
    }

    TTempDir dir;
    TIBDatabase db;
};
