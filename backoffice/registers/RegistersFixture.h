// What the registers' tests share: a test database emptied of types,
// accounts, subscribers, cards and documents, rows put in by short
// committed statements, values read back on a connection of their own, and
// every message box recorded.
#pragma once

#include "backoffice/registers/FormParts.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using backoffice::U;

class RegistersTest : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        SharedTestDatabase().Connect(reader_);
        for (const char* table :
             {"Cards", "DocCard", "Members", "DeletedMembers", "Accounts", "AccTypes"})
            Exec(std::string("DELETE FROM ") + table);
    }


    // Runs one statement (UTF-8 text) and commits it.
    void Exec(const std::string& utf8Sql) { ExecuteCommitted(db, Ansi(utf8Sql)); }

    void Type(int id, const std::string& name, const std::string& rest = {}) {
        Exec("INSERT INTO AccTypes (TypeID, AccName" + (rest.empty() ? "" : ", " + Columns(rest)) +
             ") VALUES (" + std::to_string(id) + ", '" + name + "'" +
             (rest.empty() ? "" : ", " + Values(rest)) + ")");
    }
    void Account(long long accId, int type, int block = 0) {
        Exec("INSERT INTO Accounts (AccID, AccType, Block) VALUES (" + std::to_string(accId) +
             ", " + std::to_string(type) + ", " + std::to_string(block) + ")");
    }
    void Member(long long accId, int memId, const std::string& name) {
        Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (" + std::to_string(accId) + ", " +
             std::to_string(memId) + ", '" + name + "')");
    }
    // A card, tied to the subscriber when accId is not 0.
    void Card(int cardId, const std::string& number, long long accId = 0, int memId = 0,
              int block = 0) {
        Exec("INSERT INTO Cards (CardID, CardNum, Block, AccID, AccMemID) VALUES (" +
             std::to_string(cardId) + ", '" + number + "', " + std::to_string(block) + ", " +
             (accId ? std::to_string(accId) : "NULL") + ", " +
             (accId ? std::to_string(memId) : "NULL") + ")");
    }

    // The first column of the first row as committed (UTF-8): "<none>"
    // without a row, "<null>" for NULL.
    std::string Value(const std::string& utf8Sql) {
        std::vector<std::string> all = Column(utf8Sql);
        return all.empty() ? "<none>" : all.front();
    }
    // The first column of every row.
    std::vector<std::string> Column(const std::string& utf8Sql) { return CommittedColumn(reader_, Ansi(utf8Sql)); }

    // The texts of the boxes shown so far (UTF-8), and forgetting them.
    std::vector<std::string> Texts() const { return boxes.Texts(); }
    std::string LastText() const {
        return boxes.Boxes.empty() ? "<no box>" : boxes.Boxes.back().Text;
    }

    TRecordingMessageBoxSink boxes;
    TIBDatabase db;

private:
    TIBDatabase reader_; // another operator's view: what is committed

    // "Saldo=10, LA=1" into its columns and values.
    static std::string Part(const std::string& pairs, bool names) {
        std::string out;
        std::size_t pos = 0;
        while (pos < pairs.size()) {
            std::size_t comma = pairs.find(',', pos);
            if (comma == std::string::npos) comma = pairs.size();
            std::string pair = pairs.substr(pos, comma - pos);
            const std::size_t eq = pair.find('=');
            std::string piece = names ? pair.substr(0, eq) : pair.substr(eq + 1);
            piece.erase(0, piece.find_first_not_of(' '));
            if (!out.empty()) out += ", ";
            out += piece;
            pos = comma + 1;
        }
        return out;
    }
    static std::string Columns(const std::string& pairs) { return Part(pairs, true); }
    static std::string Values(const std::string& pairs) { return Part(pairs, false); }
};
