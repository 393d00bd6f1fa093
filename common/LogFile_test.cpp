#include "common/LogFile.h"

#include "platform/CodePage.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

class ELogTestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace {

TEST(LogFile, LineHasStampPrefixMessageAndCrLf) {
    TTempDir dir;
    TLogFile log;
    log.SetModulePath(dir.File("tillserver"));
    ASSERT_EQ(log.Open(), logOk);
    EXPECT_EQ(log.Open(), logAlreadyOpen);
    EXPECT_EQ(log.FileName(), dir.File("tillserver.log"));
    EXPECT_EQ(log.Write(Ansi("Старт")), logOk);
    std::string text = ReadFileBytes(dir.File("tillserver.log"));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([ 123]\d\.\d\d\.\d{4} \d\d:\d\d:\d\d tillserver: Старт\r\n)")))
        << text;
    EXPECT_EQ(log.Close(), logOk);
    EXPECT_EQ(log.Close(), logNotOpen);
    EXPECT_EQ(log.Write("late"), logNotOpen);
}

TEST(LogFile, LevelMaskSuppressesOnlyNonZeroLevels) {
    TTempDir dir;
    TLogFile log;
    log.SetModulePath(dir.File("receiptrelay"));
    ASSERT_EQ(log.Open(), logOk);
    log.SetLevelMask(1);
    EXPECT_EQ(log.Write("trace", 4), logSuppressed);
    EXPECT_EQ(log.Write("step", 1), logOk);
    EXPECT_EQ(log.Write("error", 0), logOk);
    std::string text = ReadFileBytes(log.FileName());
    EXPECT_EQ(text.find("trace"), std::string::npos);
    EXPECT_NE(text.find("step"), std::string::npos);
    EXPECT_NE(text.find("error"), std::string::npos);
}

TEST(LogFile, RotatesBeforeTheLineAfterTheThreshold) {
    TTempDir dir;
    WriteFileBytes(dir.File("p.LO0"), "older generation");
    TLogFile log;
    log.SetModulePath(dir.File("p"));
    ASSERT_EQ(log.Open(), logOk);
    log.SetMaxSize(60);
    ASSERT_EQ(log.Write(std::string(40, 'a')), logOk); // crosses 60: still in the old file
    ASSERT_EQ(log.Write("next"), logOk);                // rotates first
    EXPECT_NE(ReadFileBytes(dir.File("p.LO0")).find(std::string(40, 'a')), std::string::npos);
    std::string fresh = ReadFileBytes(dir.File("p.log"));
    EXPECT_NE(fresh.find("next"), std::string::npos);
    EXPECT_EQ(fresh.find('a' + std::string(39, 'a')), std::string::npos);
}

// Logs hold card numbers: both variants, and the rotated generation, are
// the owner's alone whatever the umask lets through.
TEST(LogFile, LogsAndTheirOlderGenerationAreReadableByTheOwnerOnly) {
    const mode_t umaskBefore = umask(022);
    for (TLogVariant variant : {TLogVariant::Current, TLogVariant::Older}) {
        TTempDir dir;
        TLogFile log(variant);
        log.SetModulePath(dir.File("p"));
        ASSERT_EQ(log.Open(), logOk);
        log.SetMaxSize(10);
        ASSERT_EQ(log.Write("card 4400123 not sent; rolled back"), logOk);
        ASSERT_EQ(log.Write("next"), logOk); // rotates: a new file is begun
        for (const std::string& name : {log.FileName(), dir.File("p.LO0")}) {
            struct stat st {};
            ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
    umask(umaskBefore);
}

TEST(LogFile, FailedRotationKeepsWritingAndRetriesAtTheNextLine) {
    TTempDir dir;
    // A non-empty folder in the way of ".LO0" makes both delete and rename fail.
    ASSERT_EQ(mkdir(dir.File("p.LO0").c_str(), 0700), 0);
    WriteFileBytes(dir.File("p.LO0/keep"), "x");
    TLogFile log;
    log.SetModulePath(dir.File("p"));
    ASSERT_EQ(log.Open(), logOk);
    log.SetMaxSize(10);
    EXPECT_EQ(log.Write("first line"), logOk);
    EXPECT_EQ(log.Write("second line"), logOk);
    EXPECT_EQ(log.Rotate(), logRotateFailed);
    std::string text = ReadFileBytes(dir.File("p.log"));
    EXPECT_NE(text.find("second line"), std::string::npos);

    ASSERT_EQ(unlink(dir.File("p.LO0/keep").c_str()), 0);
    ASSERT_EQ(rmdir(dir.File("p.LO0").c_str()), 0);
    EXPECT_EQ(log.Write("third line"), logOk);
    EXPECT_NE(ReadFileBytes(dir.File("p.LO0")).find("second line"), std::string::npos);
    EXPECT_NE(ReadFileBytes(dir.File("p.log")).find("third line"), std::string::npos);
}

// A line that a full disk cut short is taken back: the line after the space
// came back starts a line of its own.
TEST(LogFile, ALineAFullDiskCutShortLeavesNothingForTheNextToBeGluedTo) {
    TSmallFileSystem fs(64 * 1024);
    if (!fs.Mounted()) GTEST_SKIP() << "no tmpfs: " << fs.Why();
    TLogFile log;
    log.SetModulePath(fs.File("tillserver"));
    ASSERT_EQ(log.Open(), logOk);
    ASSERT_EQ(log.Write("before"), logOk);
    fs.Fill();
    EXPECT_EQ(log.Write(std::string(10000, 'x')), logWriteFailed);
    fs.Free();
    ASSERT_EQ(log.Write("after"), logOk);
    log.Close();
    const std::string text = ReadFileBytes(fs.File("tillserver.log"));
    EXPECT_EQ(text.find('x'), std::string::npos) << text.size();
    const std::regex lines(R"(([ 123]\d\.\d\d\.\d{4} \d\d:\d\d:\d\d tillserver: (before|after)\r\n){2})");
    EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(LogFile, UnwritableFolderLeavesTheLogClosed) {
    TTempDir dir;
    TLogFile log;
    log.SetModulePath(dir.File("missing/folder/prog"));
    EXPECT_EQ(log.Open(), logOpenFailed);
    EXPECT_EQ(log.Write("lost"), logNotOpen);
}

TEST(LogFile, PrefixStopsAtTheFirstDotAndOlderVariantUsesUpperCaseExtension) {
    TTempDir dir;
    TLogFile log;
    log.SetModulePath(dir.File("a.b.exe"));
    ASSERT_EQ(log.Open(), logOk);
    EXPECT_EQ(log.Prefix(), " a: ");

    TLogFile older(TLogVariant::Older);
    older.SetModulePath(dir.File("backoffice"));
    ASSERT_EQ(older.Open(), logOk);
    EXPECT_EQ(older.FileName(), dir.File("backoffice.LOG"));
    older.SetLevelMask(0);
    EXPECT_EQ(older.Write("always", 4), logOk); // no levels in the older variant
}

TEST(LogFile, AnExceptionsLineNamesWhatFailed) {
    TTempDir dir;
    TLogFile log, older(TLogVariant::Older);
    log.SetModulePath(dir.File("cur"));
    older.SetModulePath(dir.File("old"));
    ASSERT_EQ(log.Open(), logOk);
    ASSERT_EQ(older.Open(), logOk);
    ELogTestError e("Port closed");
    EXPECT_EQ(log.WriteException("TfmMain.Start", e, "ECR 5"), logOk);
    EXPECT_EQ(older.WriteException("TfmMain.Start", e, "ignored"), logOk);
    EXPECT_NE(ReadFileBytes(log.FileName())
                  .find("EXCEPTION in TfmMain.Start - ELogTestError: Port closed\r\nECR 5\r\n"),
              std::string::npos);
    std::string old = ReadFileBytes(older.FileName());
    EXPECT_NE(old.find("EXCEPTION in TfmMain.Start - ELogTestError: Port closed\r\n"), std::string::npos);
    EXPECT_EQ(old.find("ignored"), std::string::npos);
    // One without a text is named by its class.
    EXPECT_EQ(ExceptionText("ReadSalesInDoubt", ELogTestError("")),
              "EXCEPTION in ReadSalesInDoubt - ELogTestError: a failure of class ELogTestError that gives no text");
}

} // namespace
