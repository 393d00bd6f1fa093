#include "common/CodeStru.h"

#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRecord {
    char Text[20];
    std::uint32_t Number;
};

// Key bytes 0x11..0x1B and 0x21 pass the key rule, and so does their XOR, 0x31.
const std::uint8_t kFixedKey[12] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x21};

TCodeStru::TRandomByte FixedKey() {
    return [n = 0]() mutable { return kFixedKey[n++ % 12]; };
}

std::string GoldenFile(const TRecord& rec) {
    std::string file;
    std::uint8_t key[12], check = 0;
    for (int i = 0; i < 12; ++i) {
        key[i] = kFixedKey[i];
        check ^= key[i];
    }
    file.append(reinterpret_cast<char*>(key), 12);
    file += static_cast<char>(check);
    const auto* plain = reinterpret_cast<const std::uint8_t*>(&rec);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < sizeof rec; ++i) {
        std::uint8_t b = plain[i] ^ key[i % 12] ^ check;
        sum += static_cast<std::uint32_t>(i * i) * b;
        file += static_cast<char>(b);
    }
    for (int b = 0; b < 4; ++b) file += static_cast<char>(sum >> (8 * b));
    return file;
}

TRecord Sample() {
    TRecord r{};
    std::strcpy(r.Text, "password");
    r.Number = 4999;
    return r;
}

TEST(CodeStru, SaveWritesTheDocumentedFormatByteForByte) {
    TTempDir dir;
    TRecord rec = Sample();
    TCodeStru store(dir.File("p.STG"), &rec, sizeof rec);
    ASSERT_TRUE(store.Opened());
    store.SetRandomByte(FixedKey());
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(dir.File("p.STG")), GoldenFile(Sample()));
    EXPECT_EQ(rec.Number, 4999u); // the caller's record is plain again

    struct stat st;
    ASSERT_EQ(stat(dir.File("p.STG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(CodeStru, LoadsAGoldenFileAndEachSaveUsesAFreshKey) {
    TTempDir dir;
    WriteFileBytes(dir.File("p.STG"), GoldenFile(Sample()));
    TRecord rec{};
    TCodeStru store(dir.File("p.STG"), &rec, sizeof rec);
    ASSERT_EQ(store.Load(), TCodeStru::TLoadResult::Loaded);
    EXPECT_STREQ(rec.Text, "password");

    ASSERT_TRUE(store.Save());
    std::string first = ReadFileBytes(dir.File("p.STG"));
    ASSERT_TRUE(store.Save());
    std::string second = ReadFileBytes(dir.File("p.STG"));
    EXPECT_NE(first, second);
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(TCodeStru::CheckKeyByte(static_cast<std::uint8_t>(second[i]))) << i;

    TRecord back{};
    ASSERT_EQ(store.Load(), TCodeStru::TLoadResult::Loaded);
    std::memcpy(&back, &rec, sizeof back);
    EXPECT_EQ(back.Number, 4999u);
}

TEST(CodeStru, DamagedFilesLeaveTheDefaults) {
    const std::string good = GoldenFile(Sample());
    auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x40);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte long", good + "x"},
        {"a record byte flipped", flip(13 + 5)},
        {"the checksum flipped", flip(good.size() - 2)},
        {"check byte not the key's xor", flip(12)},
        {"key byte that fails the rule", [&] { std::string s = good; s[0] = 0x0F; return s; }()},
        {"only the header", good.substr(0, 13)},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        WriteFileBytes(dir.File("p.STG"), c.bytes);
        TRecord rec{};
        std::strcpy(rec.Text, "default");
        TCodeStru store(dir.File("p.STG"), &rec, sizeof rec);
        EXPECT_EQ(store.Load(), TCodeStru::TLoadResult::Rejected) << c.what;
        EXPECT_STREQ(rec.Text, "default") << c.what;
    }
}

TEST(CodeStru, NewFileLoadsAsEmptyAndKeyRuleMatchesItsExamples) {
    TTempDir dir;
    TRecord rec = Sample();
    TCodeStru store(dir.File("new.STG"), &rec, sizeof rec);
    ASSERT_TRUE(store.Opened());
    EXPECT_EQ(store.Load(), TCodeStru::TLoadResult::Empty);
    for (std::uint8_t b : {0x11, 0x7E}) EXPECT_TRUE(TCodeStru::CheckKeyByte(b)) << int(b);
    for (std::uint8_t b : {0x00, 0xFF, 0x0F, 0xF1, 0x80}) EXPECT_FALSE(TCodeStru::CheckKeyByte(b)) << int(b);
}

// Runs `probe` in a child process and returns its exit code.
int InChild(const std::function<int()>& probe) {
    pid_t pid = fork();
    if (pid == 0) _exit(probe());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CodeStru, SecondProcessIsLockedOutBeforeAndAfterSaves) {
    TTempDir dir;
    std::string path = dir.File("p.STG");
    auto secondCopyOpens = [&] {
        return InChild([&] {
            TRecord other{};
            TCodeStru second(path, &other, sizeof other);
            return second.Opened() ? 1 : second.HeldByAnotherCopy() ? 0 : 2;
        });
    };
    {
        TRecord rec = Sample();
        TCodeStru first(path, &rec, sizeof rec);
        ASSERT_TRUE(first.Opened());
        EXPECT_EQ(secondCopyOpens(), 0);
        ASSERT_TRUE(first.Save());
        EXPECT_EQ(secondCopyOpens(), 0); // the lock moved to the new file
    }
    EXPECT_EQ(secondCopyOpens(), 1);
}

// A store that cannot be opened for another reason than a running copy
// says why, and is not taken for another copy.
TEST(CodeStru, AFolderThatCannotBeWrittenIsNotAnotherCopy) {
    TTempDir dir;
    TSmallFileSystem readOnly(1 << 20);
    struct TCase {
        const char* name;
        std::string path;
        int error;
    };
    std::vector<TCase> cases{{"a folder that is not there", dir.File("gone/p.STG"), ENOENT}};
    // Where no file system can be mounted, the missing folder alone.
    if (readOnly.Mounted() && readOnly.ReadOnly())
        cases.push_back({"a read-only file system", readOnly.File("p.STG"), EROFS});
    for (const TCase& c : cases) {
        TRecord rec{};
        TCodeStru store(c.path, &rec, sizeof rec);
        EXPECT_FALSE(store.Opened()) << c.name;
        EXPECT_FALSE(store.HeldByAnotherCopy()) << c.name;
        EXPECT_EQ(store.OpenError(), c.error) << c.name;
        const std::string text = StoreNotOpenedText(store);
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
    }
}

TEST(CodeStru, SaveCutOffMidWriteKeepsTheOldFileWhole) {
    TTempDir dir;
    std::string path = dir.File("p.STG");
    WriteFileBytes(path, GoldenFile(Sample()));
    // In a child whose files may not grow past 20 bytes, as on a full disk.
    int rc = InChild([&] {
        TRecord rec = Sample();
        rec.Number = 1;
        TCodeStru store(path, &rec, sizeof rec);
        if (!store.Opened()) return 2;
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        return !store.Save() && store.SaveError() == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), GoldenFile(Sample()));
    TRecord rec{};
    TCodeStru store(path, &rec, sizeof rec);
    EXPECT_EQ(store.Load(), TCodeStru::TLoadResult::Loaded);
    EXPECT_EQ(rec.Number, 4999u);
}

TEST(CodeStru, ASaveKilledMidwayLeavesNoTemporaryFileAfterTheNextStart) {
    TTempDir dir;
    std::string path = dir.File("p.STG");
    WriteFileBytes(path, GoldenFile(Sample()));
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Killed by the file size limit in the middle of writing its new file.
    int rc = InChild([&] {
        TRecord rec = Sample();
        TCodeStru store(path, &rec, sizeof rec);
        if (!store.Opened()) return 2;
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        store.Save();
        return 3;
    });
    ASSERT_EQ(rc, -1);
    std::vector<std::string> afterKill = names();
    ASSERT_EQ(afterKill.size(), 2u);
    const std::string stale = afterKill[1];
    EXPECT_TRUE(stale.starts_with("p.STG.") && stale.ends_with(".tmp")) << stale;
    // Files that only look alike stay.
    for (const char* other : {"p.STG.bak", "p.STG.abcdef", "q.STG.abcdef.tmp", "p.STG.abcdefg.tmp"})
        WriteFileBytes(dir.File(other), "x");

    {
        // While a running copy holds the lock, its save may be under way: nothing goes.
        int held = open(path.c_str(), O_RDWR);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        TRecord rec{};
        TCodeStru second(path, &rec, sizeof rec);
        EXPECT_FALSE(second.Opened());
        EXPECT_TRUE(FileExists(dir.File(stale)));
        close(held);
    }
    TRecord rec{};
    TCodeStru store(path, &rec, sizeof rec);
    ASSERT_TRUE(store.Opened());
    EXPECT_FALSE(FileExists(dir.File(stale)));
    EXPECT_EQ(names(), (std::vector<std::string>{"p.STG", "p.STG.abcdef", "p.STG.abcdefg.tmp",
                                                 "p.STG.bak", "q.STG.abcdef.tmp"}));
    EXPECT_EQ(store.Load(), TCodeStru::TLoadResult::Loaded);
    EXPECT_EQ(rec.Number, 4999u);
}

TEST(CodeStru, SaveIntoAVanishedFolderIsReported) {
    TTempDir dir;
    std::string sub = dir.File("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    TRecord rec = Sample();
    TCodeStru store(sub + "/q.STG", &rec, sizeof rec);
    ASSERT_TRUE(store.Opened());
    ASSERT_EQ(unlink((sub + "/q.STG").c_str()), 0);
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(store.SaveError(), ENOENT);
}

} // namespace
