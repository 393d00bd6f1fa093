#include "receiptrelay/AutoFiscCfg.h"

#include "platform/CodePage.h"
#include "receiptrelay/testing/RelayWorld.h"

#include <gtest/gtest.h>

namespace {

class PrintModeDialog : public ::testing::Test, protected TRelayDatabase {
protected:
    PrintModeDialog() {
        values.AutoPrint = true;
        values.SummaryPlu = kSummaryPlu;
        values.CommandingEcrs.Include(kCommanding);
        values.CommandingEcrs.Include(kOtherCommanding);
        // Waiting: two of the commanding ECRs; not: printed, not marked, another ECR's.
        waiting = {AddDocument(kCommanding, 1, {{15, "1.20", "2"}}, "0.30"),
                   AddDocument(kOtherCommanding, 2, {{16, "0.80", "1"}})};
        const int printed = AddDocument(kCommanding, 3, {{15, "1.20", "1"}});
        Exec("UPDATE DocH SET FiscPrinted = 1 WHERE DocUniqID = " + std::to_string(printed));
        AddDocument(kCommanding, 4, {{15, "1.20", "1"}}, "0", 0);
        AddDocument(kFiscal, 5, {{15, "1.20", "1"}});
    }
    std::string AutoFisc() {
        return Value("SELECT LIST(AutoFisc, ',') FROM (SELECT AutoFisc FROM DocH WHERE DocUniqID IN (" +
                     std::to_string(waiting[0]) + ", " + std::to_string(waiting[1]) + ") ORDER BY DocUniqID)");
    }

    TPrintModeValues values;
    std::vector<int> waiting;
};

TEST_F(PrintModeDialog, ShowsTheWaitingDocumentsOfTheCommandingEcrs) {
    TAutoFiscCfg dialog(db, values, kFiscal);
    EXPECT_EQ(dialog.WaitingCount(), 2);
    EXPECT_EQ(dialog.WaitingAmount(), *Currency::Parse("3.20")); // before the surcharge
    EXPECT_EQ(dialog.CountText(), "2");
    EXPECT_EQ(dialog.AmountText(), "3.20");
    EXPECT_EQ(dialog.RulingEcrsText(), "3, 4");
    EXPECT_EQ(dialog.FiscalEcrText(), "9");
    EXPECT_EQ(dialog.PluCodeText(), "999999999999");
    EXPECT_EQ(dialog.PluNameText(), Ansi("КОНСУМАЦИЯ"));

    dialog.Values().CommandingEcrs.Exclude(kCommanding);
    dialog.RefreshWaitingDocs();
    EXPECT_EQ(dialog.WaitingCount(), 1);
    EXPECT_EQ(dialog.RulingEcrsText(), "4");
    dialog.Values().CommandingEcrs = TEcrSet();
    dialog.RefreshWaitingDocs();
    EXPECT_EQ(dialog.WaitingCount(), 0);
    EXPECT_EQ(dialog.AmountText(), "0.00");
    EXPECT_EQ(dialog.RulingEcrsText(), Ansi("НЯМА ИЗБРАНИ!"));
    EXPECT_EQ(TAutoFiscCfg(db, values, 0).FiscalEcrText(), Ansi("<не е избран>"));
}

TEST_F(PrintModeDialog, UnmarkingCountsOnlyWithOk) {
    {
        TAutoFiscCfg dialog(db, values, kFiscal);
        dialog.UnMarkWaitingDocs();
        dialog.RefreshWaitingDocs();
        EXPECT_EQ(dialog.WaitingCount(), 0);
        dialog.Cancel();
    }
    EXPECT_EQ(AutoFisc(), "1,1");
    {
        TAutoFiscCfg dialog(db, values, kFiscal);
        dialog.UnMarkWaitingDocs();
    } // closed without OK
    EXPECT_EQ(AutoFisc(), "1,1");
    TAutoFiscCfg dialog(db, values, kFiscal);
    ASSERT_EQ(dialog.CheckOk(), TAutoFiscCfg::TOk::AskUnmark);
    EXPECT_EQ(dialog.UnmarkQuestion(),
              Ansi("Има 2 сметки на стойност 3.20\r\nмаркирани за автоматичен печат.\r\nСлужебно демаркиране?"));
    dialog.Values().Summarized = true;
    EXPECT_EQ(dialog.Accept(true), dialog.Values());
    EXPECT_EQ(AutoFisc(), "0,0");
}

TEST_F(PrintModeDialog, WhatOkAsksBeforeItCloses) {
    struct {
        bool autoPrint, summarized, withEcrs, withItem, withWaiting;
        TAutoFiscCfg::TOk ok;
    } rows[] = {
        {true, false, false, true, true, TAutoFiscCfg::TOk::NoCommandingEcrs},
        {false, false, false, true, true, TAutoFiscCfg::TOk::Close}, // on request needs none
        {false, true, true, false, true, TAutoFiscCfg::TOk::NoSummaryItem},
        {true, true, true, true, true, TAutoFiscCfg::TOk::AskUnmark},
        {true, false, true, true, false, TAutoFiscCfg::TOk::Close},
        {false, false, true, true, true, TAutoFiscCfg::TOk::Close},
    };
    for (const auto& row : rows) {
        TPrintModeValues v = values;
        v.AutoPrint = row.autoPrint;
        v.Summarized = row.summarized;
        if (!row.withEcrs) v.CommandingEcrs = TEcrSet();
        if (!row.withWaiting) { // an ECR without documents
            v.CommandingEcrs = TEcrSet();
            v.CommandingEcrs.Include(kFiscal + 1);
        }
        TAutoFiscCfg dialog(db, v, kFiscal);
        if (!row.withItem) dialog.SetSummaryItem(std::nullopt);
        EXPECT_EQ(dialog.CheckOk(), row.ok) << row.autoPrint << row.summarized << row.withEcrs << row.withItem;
    }
}

TEST_F(PrintModeDialog, AFailedCountShowsQuestionMarksAndStillAsks) {
    TAutoFiscCfg dialog(db, values, kFiscal);
    db.Close();
    dialog.RefreshWaitingDocs();
    EXPECT_EQ(dialog.CountText(), "???");
    EXPECT_EQ(dialog.AmountText(), "???");
    ASSERT_EQ(dialog.CheckOk(), TAutoFiscCfg::TOk::AskUnmark);
    EXPECT_EQ(dialog.UnmarkQuestion(),
              Ansi("Има -1 сметки на стойност -1.00\r\nмаркирани за автоматичен печат.\r\nСлужебно демаркиране?"));
}

TEST_F(PrintModeDialog, TheItemSearchMatchesCodesAndNames) {
    Exec("INSERT INTO Nomen (PluCod, Ime) VALUES (150, 'cocoa')");
    TAutoFiscCfg dialog(db, values, kFiscal);
    TIBSearchSource& nomen = dialog.Nomen();
    auto search = [&](const char* text) {
        EXPECT_TRUE(nomen.SetParam("PluCod", text));
        EXPECT_TRUE(nomen.SetParam("Ime", text));
        nomen.Requery();
        std::vector<std::string> rows;
        for (std::size_t r = 0; r < nomen.RowCount(); ++r)
            rows.push_back(*nomen.Value(r, "PluCod") + " " + nomen.Value(r, "Ime").value_or("NULL"));
        return rows;
    };
    EXPECT_EQ(search("15"), (std::vector<std::string>{"15 COLA", "150 COCOA"}));
    EXPECT_EQ(search("CO"), (std::vector<std::string>{"15 COLA", "150 COCOA"}));
    EXPECT_EQ(search("T"), (std::vector<std::string>{"16 TEA"}));
    EXPECT_TRUE(search("X").empty());
    // A text longer than the parameter is refused, not cut.
    EXPECT_FALSE(nomen.SetParam("Ime", std::string(5000, 'A')));
    dialog.SetSummaryItem(150);
    EXPECT_EQ(dialog.PluCodeText(), "150");
    EXPECT_EQ(dialog.Values().SummaryPlu, 150);
}

} // namespace
