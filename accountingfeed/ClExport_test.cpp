// The export runs against the real server: all ten layouts on one telling
// set of sales (golden text and DBF files, the DBF files also read by
// Python's dbfread), and what a run leaves behind when something fails or
// another connection works on the same lines meanwhile.
#include "accountingfeed/ClExport.h"

#include "accountingfeed/ExFormats.h"
#include "accountingfeed/testing/SalesFixture.h"
#include "common/CodePage.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"
#include "dbf/DbfTable.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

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
        const TSalesExportFormat& f = SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))];
        std::unique_ptr<TExport> e = f.Create(db, mask);
        e->FileName = file.empty() ? dir.File(std::string("SALES.") + f.Ext) : file;
        e->JournalFileName = dir.File("accountingfeed.JRN");
        return e;
    }
    void Run(TIBDatabase& connection, const std::string& sql) {
        TIBTransaction tr(connection, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        tr.Commit();
    }
    void ClearMarks() {
        Run(db, "UPDATE DocL SET Obrab = 0");
        Run(db, "UPDATE OrderL SET Obrab = 0");
    }
    std::string LogText() { return ReadFileBytes(ProgramLog().FileName()); }

    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
};

// The golden files of a format, and where the run's own output is left for
// a person to compare (and to take as the new golden file).
std::string Golden(const std::string& name) { return TestDataDir() + "/accountingfeed/" + name; }
void KeepActual(const std::string& name, const std::string& bytes) {
    const std::string folder = BuildDir() + "/accountingfeed-actual";
    std::filesystem::create_directories(folder);
    WriteFileBytes(folder + "/" + name, bytes);
}

std::string DbfRead(const std::string& file) {
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp866', char_decode_errors='strict')\n"
        "print(len(t), [f.name + f.type + str(f.length) + '.' + str(f.decimal_count) for f in t.fields])\n"
        "for r in t: print('|'.join(str(v) for v in r.values()))\n";
    int status = 0;
    std::string out = RunProgram({MEROVO_PYTHON3, "-c", script, file}, status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST_F(Export, EveryLayoutWritesTheSampleOnceAsTheGoldenFilesHaveIt) {
    for (const TSalesExportFormat& format : SalesExportFormats()) {
        SCOPED_TRACE(format.Id);
        ClearMarks();
        std::unique_ptr<TExport> e = Make(format.Id);
        e->Execute();
        const std::string file = e->FileName;
        const std::string name = std::string(format.Id) + "." + format.Ext;
        const std::string bytes = ReadFileBytes(file);
        KeepActual(name, bytes);
        EXPECT_EQ(bytes, ReadFileBytes(Golden(name)));
        if (format.Dbf()) {
            const std::string read = DbfRead(file);
            KeepActual(name + ".dbfread", read);
            EXPECT_EQ(read, ReadFileBytes(Golden(name + ".dbfread")));
        }
        // A second run finds nothing left to export.
        std::unique_ptr<TExport> again = Make(format.Id);
        again->Execute();
        EXPECT_EQ(ReadFileBytes(file), bytes);
        EXPECT_FALSE(FileExists(dir.File("accountingfeed.JRN")));
        std::filesystem::remove(file);
    }
}

} // namespace
