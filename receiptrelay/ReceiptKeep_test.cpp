// The receipt journal as a file: what a later start reads back of it, what
// it passes over (a torn last line, a receipt written only in part, lines
// that are no journal's), and when it starts again from empty.
#include "receiptrelay/ReceiptKeep.h"

#include "common/LogFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ReceiptJournal : public ::testing::Test {
protected:
    ReceiptJournal() {
        ProgramLog().SetModulePath(dir.File("receiptrelay"));
        OpenLog();
    }
    ~ReceiptJournal() override { CloseLog(); }

    static TRelayRecord Sale(const std::string& text, std::optional<std::int64_t> plu) {
        return {text, 12, TRecordRole::Sale, TLineKey{12, plu, Currency::Parse("1.20"), std::nullopt}};
    }
    static TStagedLine Line(int docLine) {
        return {9, true, 701, docLine, 15, *Currency::Parse("1.20"), *Currency::Parse("2.5"), 4, 2};
    }
    // A receipt of two sales, a total and its mark.
    int Write(TReceiptKeep& keep) {
        return keep.Begin(9, 12, {100009, 5, 41, 3},
                          {Sale("S;12;15;C\tO%LA\nX;1.20;1.000;1;2;2;", 15), Sale("S;12;16;TEA;1.20;1;", std::nullopt),
                           {"T;0;;", 12, TRecordRole::Text, std::nullopt}, {"M;12;", 12, TRecordRole::Mark, std::nullopt}});
    }
    std::string Log() const { return ReadFileBytes(dir.File("receiptrelay.log")); }

    TTempDir dir;
    std::string path = dir.File("receiptrelay.jnl");
};

TEST_F(ReceiptJournal, AStartReadsBackEveryReceiptThatHasNotEnded) {
    {
        TReceiptKeep keep(path);
        const int seq = Write(keep);
        ASSERT_GT(seq, 0);
        keep.Confirmed(seq, 0, Line(3));
        keep.Staged(seq, Line(3));
        keep.Result(seq, 0, 0);
        keep.Result(seq, 1, 22);
        keep.Confirmed(seq, 2, Line(5)); // a confirmed line stands for its result
        keep.Numbers(seq, {100009, 7, 42, 4});
        const int ended = Write(keep);
        keep.Ended(ended);
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<TKeptReceipt> kept = TReceiptKeep(path).Load();
    ASSERT_EQ(kept.size(), 1u);
    const TKeptReceipt& k = kept[0];
    EXPECT_EQ(k.FiscalEcr, 9);
    EXPECT_EQ(k.DocUniqID, 12);
    EXPECT_EQ(k.Numbers, (TKeptNumbers{100009, 7, 42, 4}));
    ASSERT_EQ(k.Records.size(), 4u);
    EXPECT_EQ(k.Records[0], Sale("S;12;15;C\tO%LA\nX;1.20;1.000;1;2;2;", 15));
    EXPECT_EQ(k.Records[1], Sale("S;12;16;TEA;1.20;1;", std::nullopt));
    EXPECT_EQ(k.Records[3].Role, TRecordRole::Mark);
    EXPECT_EQ(k.Results, (std::vector<int>{0, 22, 0, TKeptReceipt::kNoResult}));
    ASSERT_EQ(k.Lines.size(), 2u);
    EXPECT_TRUE(k.Lines[0].Staged);
    EXPECT_FALSE(k.Lines[1].Staged);
    EXPECT_EQ(k.Lines[1].Line.Qty, *Currency::Parse("2.5"));
    EXPECT_EQ(k.Lines[1].Line.KeptSeq, k.Seq);
    EXPECT_FALSE(k.Marked);
}

TEST_F(ReceiptJournal, ATornOrForeignLineAndAReceiptWrittenInPartArePassedOver) {
    int seq = 0;
    {
        TReceiptKeep keep(path);
        seq = Write(keep);
        keep.Result(seq, 0, 0);
    }
    std::string text = ReadFileBytes(path);
    // A second receipt whose records the stop cut short, lines of no
    // receipt, and a torn last line.
    text += JournalLine("O\t" + std::to_string(seq + 1) + "\t9\t13\t3\t0\t-1\t0\t0");
    text += JournalLine("Q\t" + std::to_string(seq + 1) + "\t1\t13\t0\t\t\t\t" + JournalHex("S;13;15;;"));
    text += JournalLine("R\t99\t0\t0") + JournalLine("Z\tjunk") + "R\t" + std::to_string(seq) + "\t1\t0";
    WriteFileBytes(path, text);
    const std::vector<TKeptReceipt> kept = TReceiptKeep(path).Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].DocUniqID, 12);
    EXPECT_EQ(kept[0].Results[1], TKeptReceipt::kNoResult); // the torn line
    EXPECT_NE(Log().find("2 unreadable lines passed over"), std::string::npos) << Log();
}

// A stop tears the last line; the first line the next start writes (what
// Resume writes first) stands whole at the start after it.
TEST_F(ReceiptJournal, TheFirstLineWrittenAfterAStopThatToreTheLastOneIsKept) {
    int seq = 0;
    {
        TReceiptKeep keep(path);
        seq = Write(keep);
        keep.Result(seq, 0, 0);
    }
    WriteFileBytes(path, ReadFileBytes(path) + "R\t" + std::to_string(seq) + "\t1\t0");
    {
        TReceiptKeep keep(path);
        ASSERT_EQ(keep.Load().size(), 1u);
        keep.Result(seq, 2, 0);
    }
    const std::vector<TKeptReceipt> kept = TReceiptKeep(path).Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Results, (std::vector<int>{0, TKeptReceipt::kNoResult, 0, TKeptReceipt::kNoResult}));
    EXPECT_EQ(Log().find("unreadable"), std::string::npos) << Log();
}

TEST_F(ReceiptJournal, TheFileStartsAgainOnlyOnceEveryReceiptHasEnded) {
    TReceiptKeep keep(path);
    const int first = Write(keep);
    const int second = Write(keep); // the first has not ended: both stay
    EXPECT_EQ(TReceiptKeep(path).Load().size(), 2u);
    keep.Ended(first);
    keep.Ended(second);
    const std::size_t grown = ReadFileBytes(path).size();
    const int third = Write(keep);
    EXPECT_GT(third, second);
    EXPECT_LT(ReadFileBytes(path).size(), grown);
    const std::vector<TKeptReceipt> kept = TReceiptKeep(path).Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Seq, third);
    // A journal made anew on the file goes on from what it holds.
    TReceiptKeep again(path);
    EXPECT_GT(Write(again), third);
    EXPECT_EQ(TReceiptKeep(path).Load().size(), 2u);
}

TEST_F(ReceiptJournal, AJournalThatCannotBeWrittenKeepsNothingAndSaysSoOnce) {
    TReceiptKeep keep(dir.File("no such folder/receiptrelay.jnl"));
    EXPECT_EQ(Write(keep), 0);
    EXPECT_EQ(Write(keep), 0);
    keep.Result(0, 0, 0); // nothing to write for receipt 0
    const std::string log = Log();
    const std::string said = "cannot be written";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
}

} // namespace
