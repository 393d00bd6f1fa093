// The export runs against the real server: all ten layouts on one telling
// set of sales (golden text and DBF files, the DBF files also read by
// Python's dbfread), and what a run leaves behind when something fails or
// another connection works on the same lines meanwhile.
#include "accountingfeed/ClExport.h"

#include "accountingfeed/ExFormats.h"
#include "accountingfeed/testing/SalesFixture.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"
#include "dbf/DbfTable.h"
#include "platform/CodePage.h"
#include "tests/support/DbfRead.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings("dd.mm.yy");
        SetDbfTodayForTesting(2026, 3, 16);
        ProgramLog().SetModulePath(dir.File("accountingfeed"));
        OpenLog();
        DbfMessagesToLog();
        database.Connect(db);
        PostSampleSales(db);
    }
    void TearDown() override {
        CloseLog();
        SetDbfTodayForTesting(0, 0, 0);
    }

    std::unique_ptr<TExport> Make(const std::string& id, std::uint16_t mask = kSampleMask,
                                  const std::string& file = {}) {
        const TSalesExportFormat& f =
            SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))];
        std::unique_ptr<TExport> e = f.Create(db, mask);
        e->FileName = file.empty() ? dir.File(std::string("SALES.") + f.Ext) : file;
        e->JournalFileName = dir.File("accountingfeed.JRN");
        return e;
    }
    void ClearMarks() {
        ExecuteCommitted(db, "UPDATE DocL SET Obrab = 0");
        ExecuteCommitted(db, "UPDATE OrderL SET Obrab = 0");
    }
    THeldLines Hold(int docUniqID) {
        return THeldLines(database.ConnectString(), TestServer().User, TestServer().Password,
                          docUniqID);
    }

    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
};

// The file system lets no file grow beyond `bytes` while this lives (a full
// disk, as far as the writer can tell); SIGXFSZ is ignored meanwhile, so the
// write fails with EFBIG.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(std::int64_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// The golden files of a format, and where the run's own output is left for
// a person to compare (and to take as the new golden file).
std::string Golden(const std::string& name) {
    return TestDataDir() + "/accountingfeed/" + name;
}
void KeepActual(const std::string& name, const std::string& bytes) {
    const std::string folder = BuildDir() + "/accountingfeed-actual";
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder + "/" + name, bytes);
}

// What each kind leaves unexported of the sample: the registers outside the
// mask (3, and 33 beyond the mask's sixteen) always; the sale and void of
// item 200 where the marking goes by document and item.
const std::vector<std::string> kOutsideMask = {"D4:100@1.00", "D5:100@1.00"};
std::vector<std::string> Unexported(std::vector<std::string> lines, bool orderDone, bool voidDone) {
    if (!voidDone) lines.insert(lines.begin(), {"D1:200@3.00", "D1:200@3.00"});
    if (!orderDone) lines.insert(lines.end(), {"O6:500#1", "O6:100#2"});
    lines.push_back("O7:500#1");
    return lines;
}

TEST_F(Export, EveryLayoutWritesTheSampleOnceAsTheGoldenFilesHaveIt) {
    struct Case {
        const char* id;
        std::vector<std::string> unexported;
    } cases[] = {
        {"FmtFullTXT", Unexported(kOutsideMask, false, false)},
        {"FmtFullDBF", Unexported(kOutsideMask, false, false)},
        {"FmtSummarizedTXT", Unexported(kOutsideMask, false, true)},
        {"FmtSummarizedDBF", Unexported(kOutsideMask, false, true)},
        {"FmtSuperSummarizedTXT", Unexported(kOutsideMask, false, true)},
        {"FmtSuperSummarizedDBF", Unexported(kOutsideMask, false, true)},
        // Grouped by line total as well, the sale and the void are two records.
        {"FmtFullDicsTXT", Unexported(kOutsideMask, false, true)},
        {"FmtFullDicsDBF", Unexported(kOutsideMask, false, true)},
        {"FmtOrdersTXT", Unexported(kOutsideMask, true, false)},
        {"FmtOrdersDBF", Unexported(kOutsideMask, true, false)},
    };
    ASSERT_EQ(std::size(cases), SalesExportFormats().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TSalesExportFormat& format =
            SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(c.id))];
        ClearMarks();
        std::unique_ptr<TExport> e = Make(format.Id);
        e->Execute();
        const std::string file = e->FileName;
        const std::string name = std::string(format.Id) + "." + format.Ext;
        const std::string bytes = ReadFileBytes(file);
        KeepActual(name, bytes);
        EXPECT_EQ(bytes, ReadFileBytes(Golden(name)));
        if (format.Dbf()) {
            const std::string read = DbfReadText(file);
            KeepActual(name + ".dbfread", read);
            EXPECT_EQ(read, ReadFileBytes(Golden(name + ".dbfread")));
        }
        EXPECT_EQ(UnexportedLines(db), c.unexported);
        // A second run finds nothing left to export.
        std::unique_ptr<TExport> again = Make(format.Id);
        again->Execute();
        EXPECT_EQ(ReadFileBytes(file), bytes);
        EXPECT_FALSE(FileExists(dir.File("accountingfeed.JRN")));
        std::filesystem::remove(file);
    }
}

// The database restored from an archive made before the last runs: the
// documents the file holds come back unexported. The next start marks them
// exported instead of writing them again, and raises the document numbers
// past those it wrote; a document posted after the run that wrote them is
// written, whatever its number, so that no sale is left out of the file.
TEST_F(Export, AfterARestoreTheDocumentsTheFileHoldsAreMarkedAndThoseSoldSinceAreWritten) {
    const std::string exported = dir.File("accountingfeed.EXP");
    {
        std::unique_ptr<TExport> e = Make("FmtFullTXT");
        e->ExportedFileName = exported;
        e->Execute();
    }
    ASSERT_TRUE(FileExists(exported));
    const std::string written = ReadFileBytes(dir.File("SALES.TXT"));

    // The archive's database: the sample unexported, document 3 not posted
    // yet and its number taken again by a sale after the restore.
    ClearMarks();
    ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID = 3");
    ExecuteCommitted(db, "ALTER SEQUENCE DOC_ID_GEN RESTART WITH 0");
    PostDocument(db, 3, 1, 1, "2031-01-01 10:00:00", {{700, "7.00", "1"}});

    std::unique_ptr<TExport> e = Make("FmtFullTXT");
    e->ExportedFileName = exported;
    e->Execute();
    const std::string after = ReadFileBytes(dir.File("SALES.TXT"));
    ASSERT_EQ(after.substr(0, written.size()), written);
    const std::string added = after.substr(written.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_EQ(added.rfind("3;1;", 0), 0u) << added;
    EXPECT_NE(added.find(";700;7.00;"), std::string::npos) << added;
    // The sale and its void that no run writes are marked as well.
    EXPECT_EQ(UnexportedLines(db), Unexported(kOutsideMask, false, true));
    EXPECT_GE(std::stoll(CommittedColumn(db, "SELECT GEN_ID(DOC_ID_GEN, 0) FROM RDB$DATABASE")[0]),
              5);
    EXPECT_NE(
        ReadFileBytes(dir.File("accountingfeed.log")).find("which the export file holds already"),
        std::string::npos);
}

// A restart finds in the record what the file holds of each register: the
// sale and its void that no run writes stay unexported, and a register
// added to the mask later has its history exported.
TEST_F(Export, AStartMarksNothingTheFileDoesNotHoldAndARegisterAddedLaterExportsItsHistory) {
    const std::string exported = dir.File("accountingfeed.EXP");
    auto run = [&](std::uint16_t mask) {
        std::unique_ptr<TExport> e = Make("FmtFullTXT", mask);
        e->ExportedFileName = exported;
        e->Execute();
        return ReadFileBytes(e->FileName);
    };
    const std::string first = run(kSampleMask);
    EXPECT_EQ(run(kSampleMask), first);
    EXPECT_EQ(UnexportedLines(db), Unexported(kOutsideMask, false, false));
    // ECR 3 joins the mask: its document 4, older than what the file holds
    // of ECRs 1 and 2, is written.
    const std::string later = run(kSampleMask | 0x0004);
    ASSERT_EQ(later.substr(0, first.size()), first);
    const std::string added = later.substr(first.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_EQ(added.rfind("4;3;", 0), 0u) << added;
    EXPECT_EQ(UnexportedLines(db),
              Unexported(std::vector<std::string>{"D5:100@1.00"}, false, false));
    EXPECT_EQ(run(kSampleMask | 0x0004), later);
    EXPECT_EQ(ReadFileBytes(dir.File("accountingfeed.log")).find("which the export file holds"),
              std::string::npos);
}

// A year of another register (the fiscal ECR's copies, never exported) and
// of the mask's own registers (exported long ago) before a day's sales: a
// start and a run read the new documents through the indexes, not the
// history, in every kind.
TEST_F(Export, AStartAndARunReadWhatTheyExportNotTheHistoryOfAnyRegister) {
    constexpr int kHistory = 60000; // documents of four lines: 300,000 rows
    constexpr int kFirstNew = 100 + kHistory;
    ExecuteCommitted(db, "UPDATE DocL SET Obrab = 1");
    ExecuteCommitted(
        db, "EXECUTE BLOCK AS DECLARE I INTEGER = 100; DECLARE E INTEGER; DECLARE J INTEGER; "
            "BEGIN WHILE (I < " + std::to_string(kFirstNew) + ") DO BEGIN "
            "E = IIF(MOD(I, 5) = 0, 1 + MOD(I / 5, 2), 9); "
            "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, "
            "Total0, FiscPrinted) VALUES (:I, :I, :E, 400001, 1 + :I / 200, "
            "DATEADD(:I / 200 DAY TO TIMESTAMP '2025-03-01 09:00:00'), 1, MOD(:I, 200), 4, 1); "
            "J = 0; WHILE (J < 4) DO BEGIN "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, Obrab) "
            "VALUES (:I, 1000 + :J, 1, 1, 1, IIF(:E = 9, 0, 1)); J = J + 1; END "
            "I = I + 1; END END");
    ExecuteCommitted(db, "DELETE FROM OrderH");
    // What the file holds: every register of the mask up to the history's end.
    const std::string exported = dir.File("accountingfeed.EXP");
    const TDateTime at = *ServerNow(db);
    WriteExportedUpTo(exported, {{1, {kFirstNew - 1, at, kFirstNew - 10}},
                                 {2, {kFirstNew - 1, at, kFirstNew - 5}}});
    for (const char* id : {"FmtFullTXT", "FmtFullDicsTXT", "FmtSummarizedTXT",
                           "FmtSuperSummarizedTXT", "FmtOrdersTXT"}) {
        SCOPED_TRACE(id);
        // A day's sales: ten documents of ECR 1, ten of the fiscal ECR 9.
        for (int i = 0; i < 20; ++i)
            PostDocument(db, kFirstNew + i, i % 2 == 0 ? 1 : 9, 400, "2026-03-16 10:00:00",
                         {{100, "1.00", "1"}, {200, "2.00", "1"}});
        const TRowsRead before = RowsRead(db, {"DOCH", "DOCL"});
        std::unique_ptr<TExport> e = Make(id);
        e->ExportedFileName = exported;
        e->Execute(); // a start's first run
        e->Execute(); // and the next, with nothing new
        const TRowsRead after = RowsRead(db, {"DOCH", "DOCL"});
        EXPECT_EQ(after.Seq - before.Seq, 0);
        EXPECT_LT(after.Idx - before.Idx, 2000) << "of " << kHistory * 5 << " rows";
        // Left unexported: the lines of ECR 9 only.
        EXPECT_EQ(CommittedColumn(db, "SELECT COUNT(*) FROM DocL L JOIN DocH H ON H.DocUniqID = "
                                      "L.DocUniqID WHERE BitTST(L.Obrab,0)=0 AND H.Ecr <> 9"),
                  std::vector<std::string>{"0"});
        EXPECT_FALSE(ReadFileBytes(e->FileName).empty());
        std::filesystem::remove(e->FileName);
        ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID >= " + std::to_string(kFirstNew));
        WriteExportedUpTo(exported, {{1, {kFirstNew - 1, at, kFirstNew - 10}},
                                     {2, {kFirstNew - 1, at, kFirstNew - 5}}});
    }
}

TEST_F(Export, AForbidFileSuspendsTheRunsAndAnEmptyMaskRunsNothing) {
    WriteFileBytes(dir.File("SALES.TXT"), "earlier;\r\n");
    std::filesystem::last_write_time(dir.File("SALES.TXT"), std::filesystem::file_time_type());
    const auto stamp = std::filesystem::last_write_time(dir.File("SALES.TXT"));
    WriteFileBytes(dir.File("FORBID"), "");
    for (const char* id :
         {"FmtFullTXT", "FmtSummarizedTXT", "FmtSuperSummarizedTXT", "FmtOrdersTXT"}) {
        std::unique_ptr<TExport> e = Make(id);
        const std::int32_t startId = e->StartId;
        e->Execute();
        EXPECT_EQ(e->StartId, startId) << id;
    }
    EXPECT_EQ(ReadFileBytes(dir.File("SALES.TXT")), "earlier;\r\n");
    EXPECT_EQ(std::filesystem::last_write_time(dir.File("SALES.TXT")), stamp);
    EXPECT_EQ(ExportedLineCount(db) + ExportedLineCount(db, true), 0);

    std::filesystem::remove(dir.File("FORBID"));
    for (const char* id : {"FmtFullDBF", "FmtSuperSummarizedTXT", "FmtOrdersTXT"}) {
        std::unique_ptr<TExport> e = Make(id, 0, dir.File(std::string("EMPTY") + id));
        e->Execute();
        EXPECT_FALSE(FileExists(e->FileName)) << id;
    }
    EXPECT_EQ(ExportedLineCount(db) + ExportedLineCount(db, true), 0);
}

// The reader holds the export file open: the run cannot open it, marks
// nothing and tries again at the next trigger.
TEST_F(Export, AnExportFileHeldByTheReaderFailsTheRunBeforeAnythingIsMarked) {
    for (const char* id : {"FmtFullTXT", "FmtFullDBF"}) {
        SCOPED_TRACE(id);
        std::unique_ptr<TExport> e = Make(id);
        std::unique_ptr<TExportTarget> reader =
            SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))].MakeTarget();
        reader->Open(e->FileName);
        EXPECT_ANY_THROW(e->Execute());
        EXPECT_EQ(ExportedLineCount(db), 0);
        reader->Close();
        e->Execute();
        EXPECT_GT(ExportedLineCount(db), 0);
        ClearMarks();
    }
}

// A second connection that holds the lines of document 2 (an open update):
// the marking gives up after its retries, document 1 stays exported and
// nothing of document 2 is in the file; once the lock is gone the next run
// writes the rest, once.
TEST_F(Export, ALockHeldByAnotherConnectionFailsTheRunAfterTheDocumentsBefore) {
    THeldLines held = Hold(2);
    std::unique_ptr<TExport> e = Make("FmtFullTXT");
    try {
        e->Execute();
        ADD_FAILURE() << "the run went through a held lock";
    } catch (const EIBError& error) {
        EXPECT_TRUE(error.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict}))
            << error.what();
    }
    const std::string golden = ReadFileBytes(Golden("FmtFullTXT.TXT"));
    const std::size_t doc2 = golden.find("\r\n2;") + 2;
    EXPECT_EQ(ReadFileBytes(e->FileName), golden.substr(0, doc2));
    EXPECT_EQ(e->StartId, 1);
    EXPECT_FALSE(FileExists(dir.File("accountingfeed.JRN")));

    held.Release();
    e->Execute();
    EXPECT_EQ(ReadFileBytes(e->FileName), golden);
}

// The file system refuses to let the file grow past the first record (a
// full disk): the second price of item 100 in document 1 fails half
// written. The document's marks roll back and its records come out of the
// file again; the next run writes the whole document once.
TEST_F(Export, AFailureAtTheSecondPriceRowTakesTheWholeDocumentBack) {
    for (const char* id : {"FmtFullTXT", "FmtFullDBF"}) {
        SCOPED_TRACE(id);
        ClearMarks();
        std::unique_ptr<TExport> e = Make(id);
        e->JournalFileName.clear(); // the limit would hold the note back too
        {
            std::unique_ptr<TExportTarget> t =
                SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))].MakeTarget();
            t->Open(e->FileName);
            t->Close();
        }
        const std::int64_t empty = static_cast<std::int64_t>(ReadFileBytes(e->FileName).size());
        const std::string name = std::string(id) + (e->FileName.ends_with("DBF") ? ".DBF" : ".TXT");
        const std::string golden = ReadFileBytes(Golden(name));
        const std::int64_t record = e->FileName.ends_with("DBF")
                                        ? static_cast<unsigned char>(golden[10]) +
                                              256 * static_cast<unsigned char>(golden[11])
                                        : static_cast<std::int64_t>(golden.find("\r\n") + 2);
        {
            TFileSizeLimit limit(empty + record + record / 2); // one record and a part of the next
            EXPECT_ANY_THROW(e->Execute());
        }
        EXPECT_EQ(static_cast<std::int64_t>(ReadFileBytes(e->FileName).size()), empty);
        EXPECT_EQ(ExportedLineCount(db), 0);

        e->Execute();
        EXPECT_EQ(ReadFileBytes(e->FileName), golden);
        std::filesystem::remove(e->FileName);
    }
}

// salesposter commits a document while the run is between its selection and
// its marking: the document is not in the selection, so it must not be
// marked either; the next run exports it.
TEST_F(Export, ADocumentCommittedDuringTheRunWaitsForTheNextRunInBothSummarisedKinds) {
    struct Case {
        const char* id;
        const char* first;  // the item 100 record of the first run
        const char* second; // the second run's whole file
    } cases[] = {
        {"FmtSummarizedTXT", "1;100;1;3;3;20260314;5;\r\n", "1;100;1;2;2;20260314;5;\r\n"},
        {"FmtSuperSummarizedTXT", "100;9.5;10;\r\n", "100;2;2;\r\n"},
    };
    TIBDatabase poster;
    database.Connect(poster);
    int next = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClearMarks();
        std::unique_ptr<TExport> e = Make(c.id);
        const int posted = next++;
        e->Hooks.AfterSelection = [&] {
            PostDocument(poster, posted, 1, 5, "2026-03-14 18:00:00", {{100, "1.00", "2"}});
        };
        e->Execute();
        EXPECT_NE(ReadFileBytes(e->FileName).find(c.first), std::string::npos)
            << ReadFileBytes(e->FileName);
        const std::vector<std::string> left = UnexportedLines(db);
        EXPECT_NE(std::find(left.begin(), left.end(), "D" + std::to_string(posted) + ":100@1.00"),
                  left.end());

        std::filesystem::remove(e->FileName);
        e->Hooks.AfterSelection = nullptr;
        e->Execute();
        EXPECT_EQ(ReadFileBytes(e->FileName), c.second);
        EXPECT_EQ(UnexportedLines(db), Unexported(kOutsideMask, false, true));
        std::filesystem::remove(e->FileName);
        ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID = " + std::to_string(posted));
    }
}

// The lines of one item go between the selection and the marking: its
// rows at both prices are written by no record, whether the marking ran for
// the row or the item's first row already found the lines gone; the other
// item of the document is exported as usual.
TEST_F(Export, AnItemWhoseLinesGoAfterTheSelectionGetsNoRecordAtAnyPrice) {
    for (const char* id : {"FmtFullTXT", "FmtFullDicsTXT"}) {
        SCOPED_TRACE(id);
        PostDocument(db, 8, 1, 5, "2026-03-14 18:00:00",
                     {{700, "1.00", "2"}, {700, "1.50", "1"}, {800, "2.00", "1"}});
        std::unique_ptr<TExport> e = Make(id);
        e->Hooks.AfterSelection = [&] {
            ExecuteCommitted(db, "DELETE FROM DocL WHERE DocUniqID = 8 AND Plu = 700");
        };
        e->Execute();
        const std::string file = ReadFileBytes(e->FileName);
        EXPECT_EQ(file.find(";700;"), std::string::npos) << file;
        EXPECT_NE(file.find("8;1;400001;5;20260314;18:00:00;"), std::string::npos) << file;
        EXPECT_NE(file.find(";800;"), std::string::npos) << file;
        std::filesystem::remove(e->FileName);
        ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID = 8");
    }
}

// A document with more items than one marking takes, and an order of as
// many lines: every item gets its records once and its lines marked,
// whichever marking of the document it falls in, and the item whose lines
// go after the selection, in the second marking, gets none.
TEST_F(Export, EveryItemOfALongDocumentIsMarkedAndWrittenOnce) {
    const std::int64_t items = 2 * TMarkingBlock::kSlots + 3;
    const std::int64_t gone = 1000 + TMarkingBlock::kSlots + 2;
    std::vector<TSaleLine> lines;
    for (std::int64_t i = 0; i < items; ++i)
        lines.push_back({1000 + i, "1.00", "1"});
    lines.push_back({1001, "1.50", "2"}); // the second item at a second price
    for (const char* id : {"FmtFullTXT", "FmtOrdersTXT"}) {
        SCOPED_TRACE(id);
        PostDocument(db, 8, 1, 5, "2026-03-14 18:00:00", lines);
        PostOrder(db, 9, 1, 5, "2026-03-14 18:05:00", lines);
        std::unique_ptr<TExport> e = Make(id);
        e->Hooks.AfterSelection = [&] {
            ExecuteCommitted(db, "DELETE FROM DocL WHERE DocUniqID = 8 AND Plu = " +
                                     std::to_string(gone));
            ExecuteCommitted(db, "DELETE FROM OrderL WHERE DocUniqID = 9 AND Plu = " +
                                     std::to_string(gone));
        };
        e->Execute();
        std::map<std::string, std::map<std::int64_t, int>> records; // document, item: count
        std::istringstream file(ReadFileBytes(e->FileName));
        for (std::string line; std::getline(file, line);) {
            std::vector<std::string> fields;
            std::istringstream record(line);
            for (std::string field; std::getline(record, field, ';');)
                fields.push_back(field);
            ++records[fields.at(0)][std::stoll(fields.at(10))];
        }
        const bool orders = std::string(id) == "FmtOrdersTXT";
        for (const std::string doc : {"8", "9"}) {
            if (doc == "9" && !orders) continue;
            SCOPED_TRACE(doc);
            std::map<std::int64_t, int> expected;
            for (std::int64_t plu = 1000; plu < 1000 + items; ++plu)
                if (plu != gone) expected[plu] = plu == 1001 ? 2 : 1;
            EXPECT_EQ(records[doc], expected);
        }
        for (const std::string& unexported : UnexportedLines(db)) {
            EXPECT_FALSE(unexported.starts_with("D8:")) << unexported;
            if (orders) {
                EXPECT_FALSE(unexported.starts_with("O9:")) << unexported;
            }
        }
        std::filesystem::remove(e->FileName);
        ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID = 8");
        ExecuteCommitted(db, "DELETE FROM OrderH WHERE DocUniqID = 9");
    }
}

// Two programs post at once: document 8 took its number first, in the insert
// of its row, document 9 committed first, and 8 commits while the run is
// under way. A run that went up to 9 at once would mark 8 in its groups
// without having summed it, or pass it for good as it moves its start; the
// run waits for 8 instead, so both are in its records and marked, once.
TEST_F(Export, ADocumentNumberedBelowTheBoundAndCommittedLaterIsWaitedFor) {
    struct Case {
        const char* id;
        const char* record; // the run's record that holds documents 8 and 9
    } cases[] = {
        {"FmtSummarizedTXT", "1;100;1;6;6;20260314;5;\r\n"},
        {"FmtSuperSummarizedTXT", "100;12.5;13;\r\n"},
        {"FmtFullTXT", "8;1;400001;5;20260314;18:00:00;"},
    };
    TIBDatabase poster;
    database.Connect(poster);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ClearMarks();
        TIBTransaction inFlight(poster, kTpbReadCommitted);
        inFlight.StartTransaction();
        PostDocumentIn(inFlight, 8, 1, 5, "2026-03-14 18:00:00", {{100, "1.00", "2"}});
        PostDocument(db, 9, 1, 5, "2026-03-14 18:30:00", {{100, "1.00", "1"}});
        std::unique_ptr<TExport> e = Make(c.id);
        std::jthread committer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            inFlight.Commit();
        });
        // Whatever the run has selected, document 8 is committed before it marks.
        e->Hooks.AfterSelection = [&] {
            if (committer.joinable()) committer.join();
        };
        e->Execute();
        if (committer.joinable()) committer.join();
        e->Execute(); // a later run of the same export object
        const std::string file = ReadFileBytes(e->FileName);
        const std::size_t at = file.find(c.record);
        EXPECT_NE(at, std::string::npos) << file;
        EXPECT_EQ(file.find(c.record, at + 1), std::string::npos) << file;
        EXPECT_EQ(UnexportedLines(db),
                  Unexported(kOutsideMask, false, std::string(c.id) != "FmtFullTXT"));
        std::filesystem::remove(e->FileName);
        ExecuteCommitted(db, "DELETE FROM DocH WHERE DocUniqID IN (8, 9)");
    }
}

// The super-summarised run marks only after every record is written, all
// its ECRs in one transaction: a write that fails, or an ECR whose lines
// another connection holds, leaves nothing marked and nothing in the file.
TEST_F(Export, ASuperSummarisedRunThatFailsLeavesNoRecordAndNoMark) {
    const std::string golden = ReadFileBytes(Golden("FmtSuperSummarizedTXT.TXT"));
    WriteFileBytes(dir.File("SALES.TXT"), "earlier;\r\n");
    {
        std::unique_ptr<TExport> e = Make("FmtSuperSummarizedTXT");
        e->JournalFileName.clear();
        {
            TFileSizeLimit limit(
                static_cast<std::int64_t>(10 + golden.find("\r\n") + 5)); // a record and a part
            EXPECT_ANY_THROW(e->Execute());
        }
        EXPECT_EQ(ReadFileBytes(e->FileName), "earlier;\r\n");
        EXPECT_EQ(ExportedLineCount(db), 0);
    }
    {
        // ECR 1 is marked first, then ECR 2 meets the held lines.
        THeldLines held = Hold(2);
        std::unique_ptr<TExport> e = Make("FmtSuperSummarizedTXT");
        EXPECT_THROW(e->Execute(), EIBError);
        EXPECT_EQ(ReadFileBytes(e->FileName), "earlier;\r\n");
        EXPECT_EQ(ExportedLineCount(db), 0);
        held.Release();
        e->Execute();
        EXPECT_EQ(ReadFileBytes(e->FileName), "earlier;\r\n" + golden);
    }
}

// A run cut short (killed, or a commit that gave no answer) left its note;
// the next run settles it from the marks in the database: the last unit
// goes when its marks are not committed, and so does a record written only
// in part; what was committed stays.
TEST_F(Export, TheNoteOfARunCutShortTakesBackItsUncommittedLastUnit) {
    struct Case {
        const char* what;
        const char* id;
        const char* unmark;  // marks the cut-short run had not committed
        const char* partial; // bytes of a record being written, appended
        int kept;            // records that stay of the golden file
    } cases[] = {
        {"detailed: last document not committed", "FmtFullTXT", "DocUniqID = 3", "", 4},
        {"detailed: everything committed", "FmtFullTXT", "", "", 6},
        {"detailed: a line half written", "FmtFullTXT", "", "3;1;4000", 6},
        {"detailed DBF: last document not committed", "FmtFullDBF", "DocUniqID = 3", "", 4},
        {"detailed DBF: a record half written", "FmtFullDBF", "", " 3        1400", 6},
        {"summarised: last group not committed", "FmtSummarizedTXT", "DocUniqID = 2", "", 6},
        {"super-summarised: not committed", "FmtSuperSummarizedDBF", "DocUniqID IN (1, 2, 3)", "",
         0},
        {"orders: the last document not committed", "FmtOrdersTXT", "DocUniqID = 3", "", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMarks();
        std::unique_ptr<TExport> e = Make(c.id);
        const std::string golden = ReadFileBytes(
            Golden(std::string(c.id) + (e->FileName.ends_with("DBF") ? ".DBF" : ".TXT")));
        std::int64_t mark = 0;
        {
            std::unique_ptr<TExportTarget> t =
                SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(c.id))].MakeTarget();
            t->Open(e->FileName);
            mark = t->Mark();
        }
        TExportJournal note{e->FileName, c.id, mark, e->StartId, 5, kSampleMask};
        e->JournalFileName.clear();
        e->Execute();
        ASSERT_EQ(ReadFileBytes(e->FileName), golden);
        if (*c.unmark)
            ExecuteCommitted(db, std::string("UPDATE DocL SET Obrab = 0 WHERE ") + c.unmark);
        if (*c.partial) {
            std::string bytes = ReadFileBytes(e->FileName);
            if (e->FileName.ends_with("DBF")) bytes.pop_back(); // the end byte
            WriteFileBytes(e->FileName, bytes + c.partial);
        }
        ASSERT_TRUE(SettleUnfinishedRun(db, note));
        std::unique_ptr<TExportTarget> t =
            SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(c.id))].MakeTarget();
        t->Open(e->FileName, true);
        EXPECT_EQ(static_cast<int>(t->ReadAfter(0).size()), c.kept);
        t->Close();
        if (e->FileName.ends_with("TXT")) {
            std::size_t end = 0;
            for (int i = 0; i < c.kept; ++i)
                end = golden.find("\r\n", end) + 2;
            EXPECT_EQ(ReadFileBytes(e->FileName), golden.substr(0, end));
        } else {
            EXPECT_EQ(DbfReadText(e->FileName).substr(0, 1), std::to_string(c.kept));
        }
        std::filesystem::remove(e->FileName);
    }
}

} // namespace
