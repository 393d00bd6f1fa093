#include "dbf/DbfTable.h"

#include "dbf/DbfTestSupport.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DbfTable = TDbfTest;

const std::vector<TTestField> kDocQty = {{"DOCID", 'C', 10, 0}, {"QTY", 'N', 9, 3}};

void AppendDocQty(const std::string& docid, double qty) {
    dbf::ClearRecord();
    std::uint8_t* w = dbf::WorkRecord();
    w[1] = static_cast<std::uint8_t>(docid.size());
    std::memcpy(w + 2, docid.data(), docid.size());
    std::memcpy(w + 12, &qty, 8);
    ASSERT_TRUE(dbf::Append());
}

TEST_F(DbfTable, GoldenImagesOfCreateAppendAndClose) {
    std::string file = Dir.File("exp.dbf");
    ASSERT_TRUE(CreateDBF(file, {{"docid", 'C', 10, 0}, {" qty ", 'N', 9, 3}}));
    std::string created = DBase3Header(0x03, 0, kDocQty) + "\x1A";
    EXPECT_EQ(created.size(), 98u);
    EXPECT_EQ(ReadFileBytes(file), created);

    ASSERT_TRUE(dbf::USE(file + " EXCLUSIVE"));
    AppendDocQty("A1", 12.345);
    AppendDocQty("B22", 1234567.5);
    AppendDocQty("C", -0.5);
    ASSERT_TRUE(dbf::USE(""));
    std::string appended = DBase3Header(0x03, 3, kDocQty) + " A1           12.345" +
                           " B22       *********" + " C            -0.500" + "\x1A";
    EXPECT_EQ(ReadFileBytes(file), appended);
    EXPECT_EQ(appended.find('\x1A'), 157u);
}

// Foreign files with an old date and bytes in the reserved areas: one without
// an end byte, one padded with zeros to a whole block after its end byte, one
// whose count a crash left behind. An exclusive open counts what the header
// says; the file size counts only when the open asks for it (and in a shared
// table, which counts what other users append). A table only read keeps every
// byte, header included.
TEST_F(DbfTable, OpenAndCloseWithoutChangesLeavesTheFileAsItWas) {
    auto header = [](std::uint32_t count) {
        std::string h = DBase3Header(0x03, count, kDocQty);
        h[1] = 99, h[2] = 1, h[3] = 2;
        h[14] = 'x', h[29] = 7;
        return h;
    };
    const std::string records = std::string(" A1           12.345") + "*B2            1.000";
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t counted; // by the header
        std::uint32_t inFile;  // by the file size
    } cases[] = {
        {"no end byte", header(2) + records, 2, 2},
        {"padded to 512 bytes", Padded(header(2) + records + "\x1A", 512), 2, (512 - 97) / 20},
        {"a stale count", header(1) + records + "\x1A", 1, 2},
    };
    for (const Case& c : cases) {
        std::string file = Dir.File("foreign.dbf");
        WriteFileBytes(file, c.bytes);
        for (const char* options : {" EXCLUSIVE", ""}) {
            for (bool autoFix : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + options + (autoFix ? " fixing the count" : ""));
                dbf::EngineSettings().AutoFixNextOpen = autoFix;
                ASSERT_TRUE(dbf::USE(file + options));
                const bool exclusive = *options != '\0';
                EXPECT_EQ(dbf::RecCount(), exclusive && !autoFix ? c.counted : c.inFile);
                while (!dbf::dEOF()) dbf::SKIP(1);
                ASSERT_TRUE(dbf::USE(""));
                EXPECT_EQ(ReadFileBytes(file), c.bytes);
            }
        }
    }
}

// Files from outside: every version the engine accepts, its three layouts,
// and damaged headers, which are refused before anything reads past a buffer.
TEST_F(DbfTable, ForeignAndDamagedFiles) {
    const std::string rec = " A1           12.345";
    auto dbase3 = [&](std::uint8_t version) { return DBase3Header(version, 1, kDocQty) + rec + "\x1A"; };
    auto dbase7 = [&](std::uint8_t version) {
        std::string h = DBase3Header(version, 1, {}).substr(0, 32);
        h.replace(8, 2, Le16(48 * 2 + 69));
        h.replace(10, 2, Le16(20));
        h += Padded("DBWINWE0", 36);
        h += Padded("DOCID_LONG_NAME", 32) + "C" + '\x0A' + '\0' + std::string(13, '\0');
        h += Padded("QTY", 32) + "N" + '\x09' + '\x03' + std::string(13, '\0');
        return h + "\x0D" + rec + "\x1A";
    };
    auto dbase2 = [&]() {
        std::string h = "\x02" + Le16(1) + "\x05\x0E\x7E" + Le16(20);
        h += Padded("DOCID", 11) + "C" + '\x0A' + Le16(0) + '\0';
        h += Padded("QTY", 11) + "N" + '\x09' + Le16(0) + '\x03';
        h += "\x0D";
        h = Padded(h, 521);
        return h + rec + "\x1A";
    };
    auto withByte = [](std::string s, std::size_t at, char c) { return s.replace(at, 1, 1, c); };
    std::string good = dbase3(0x03);
    std::string tenFields = DBase3Header(0x03, 1, kDocQty);
    tenFields.replace(8, 2, Le16(32 * 10 + 33));
    tenFields.resize(32 * 10 + 33, '\0');
    tenFields += rec;

    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t code;
        const char* detail;
        int fields;
    } cases[] = {
        {"dBASE III", good, 0, "", 2},
        {"dBASE III with memo", dbase3(0x83), 0, "", 2},
        {"dBASE IV with memo", dbase3(0x8B), 0, "", 2},
        {"FPT memo", dbase3(0xF5), 0, "", 2},
        {"dBASE 7", dbase7(0x04), 0, "", 2},
        {"dBASE 7 with memo", dbase7(0x8C), 0, "", 2},
        {"dBASE II", dbase2(), 0, "", 2},
        {"terminator after 2 of 10 descriptors", tenFields, 0, "", 2},
        {"20 bytes", good.substr(0, 20), 210, "(Prolog is less than 32 bytes)", 0},
        {"bad version", withByte(good, 0, '\x05'), 210, "(Invalid version byte)", 0},
        {"terminator first", withByte(good, 32, '\x0D'), 222, "", 0},
        {"type Y", withByte(good, 32 + 11, 'Y'), 211, "Field: DOCID [Y]", 0},
        {"zero length", withByte(good, 32 + 16, '\0'), 211, "invalid length", 0},
        {"lengths do not add up", withByte(good, 32 + 16, '\x30'), 210, "does not match", 0},
        {"record length 0", std::string(good).replace(10, 2, Le16(0)), 210, "does not match", 0},
        {"header too short", std::string(good).replace(8, 2, Le16(40)), 210, "Number of fields is out of range", 0},
        {"header past the end", std::string(good).replace(8, 2, Le16(4000)), 100, "Error reading", 0},
        {"dBASE II shorter than its header", dbase2().substr(0, 300), 210, "Header is less than 521 bytes", 0},
    };
    DbfExceptionsOff();
    for (const Case& c : cases) {
        std::string file = Dir.File("t.dbf");
        WriteFileBytes(file, c.bytes);
        bool ok = dbf::USE(file);
        EXPECT_EQ(DbfError(), c.code) << c.what;
        std::string text = DbfErrorText();
        EXPECT_NE(text.find(c.detail), std::string::npos) << c.what << ": " << text;
        if (c.code != 0) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_FALSE(dbf::AreaInUse(1)) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(dbf::FieldCount(), c.fields) << c.what;
        bool longNames = std::string(c.what).rfind("dBASE 7", 0) == 0;
        EXPECT_EQ(dbf::Field(1), longNames ? "DOCID_LONG" : "DOCID") << c.what;
        EXPECT_EQ(dbf::Peek(2, 1), "   12.345") << c.what;
        double qty;
        std::memcpy(&qty, dbf::WorkRecord() + dbf::FieldAddress(2), 8);
        EXPECT_DOUBLE_EQ(qty, 12.345) << c.what;
        dbf::USE("");
    }
}

TEST_F(DbfTable, AStaleCountIsFixedOnlyWhenTheOpenAsks) {
    std::string file = Dir.File("crash.dbf");
    ASSERT_TRUE(CreateDBF(file, {{"docid", 'C', 10, 0}, {"qty", 'N', 9, 3}}));
    // A process appends five records and dies before it closes the table.
    pid_t child = fork();
    if (child == 0) {
        DbfExceptionsOff();
        dbf::USE(file + " EXCLUSIVE");
        for (int i = 0; i < 5; ++i) AppendDocQty("R" + std::to_string(i), i);
        _exit(DbfError());
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFileBytes(file).substr(4, 4), Le32(0));

    ASSERT_TRUE(dbf::USE(file + " EXCLUSIVE"));
    EXPECT_EQ(dbf::RecCount(), 0u);
    dbf::EngineSettings().AutoFixNextOpen = true;
    ASSERT_TRUE(dbf::USE(file + " EXCLUSIVE"));
    EXPECT_EQ(dbf::RecCount(), 5u);
    AppendDocQty("R5", 5);
    dbf::USE("");
    std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.substr(4, 4), Le32(6));
    EXPECT_EQ(bytes.substr(97, 3), " R0");
    EXPECT_EQ(bytes.substr(97 + 5 * 20, 3), " R5");
    EXPECT_EQ(bytes.size(), 97u + 6 * 20 + 1);
}

TEST_F(DbfTable, AFailedWriteIsNotCounted) {
    std::string file = Dir.File("full.dbf");
    ASSERT_TRUE(CreateDBF(file, {{"docid", 'C', 10, 0}, {"qty", 'N', 9, 3}}));
    // The disk fills up in the middle of the second record.
    pid_t child = fork();
    if (child == 0) {
        DbfExceptionsOff();
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {97 + 20 + 10, 97 + 20 + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        dbf::USE(file + " EXCLUSIVE");
        AppendDocQty("R0", 0);
        dbf::ClearRecord();
        bool second = dbf::Append();
        int code = DbfError();
        std::uint32_t count = dbf::RecCount();
        dbf::USE("");
        _exit(!second && code == 101 && count == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.substr(4, 4), Le32(1));
    EXPECT_EQ(bytes[97 + 20], '\x1A');
    ASSERT_TRUE(dbf::USE(file));
    EXPECT_EQ(dbf::RecCount(), 1u);
}

TEST_F(DbfTable, CreateRefusesWhatItCannotWrite) {
    struct Case {
        const char* what;
        std::vector<TDbfFieldDef> fields;
    } cases[] = {
        {"no fields", {}},
        {"C of length 0", {{"a", 'C', 0, 0}}},
        {"N of length 300", {{"a", 'N', 300, 0}}},
        {"negative decimals", {{"a", 'N', 5, -1}}},
        {"unknown type", {{"a", 'Y', 5, 0}}},
        {"empty name", {{"  ", 'C', 5, 0}}},
        {"names alike after the cut", {{"quantity_01", 'N', 5, 0}, {"QUANTITY_02", 'N', 5, 0}}},
    };
    DbfExceptionsOff();
    for (const Case& c : cases) {
        std::string file = Dir.File("bad.dbf");
        EXPECT_FALSE(CreateDBF(file, c.fields)) << c.what;
        EXPECT_EQ(DbfError(), 211) << c.what;
        EXPECT_FALSE(DbfFileExists(file)) << c.what;
    }
}

TEST_F(DbfTable, OtherTypesGetTheirFixedLengths) {
    std::string file = Dir.File("types");
    ASSERT_TRUE(CreateDBF(file, {{"d", 'D', 3, 2}, {"l", 'L', 9, 0}, {"f", 'F', 8, 2}, {"m", 'M', 1, 0}}));
    ASSERT_TRUE(dbf::USE(file));
    EXPECT_EQ(ReadFileBytes(Dir.File("types.DBF"))[0], '\x8B'); // memo: the create version
    EXPECT_TRUE(DbfFileExists(Dir.File("types.DBT")));
    EXPECT_EQ(dbf::FieldLen(1), 10); // the picture, with four-digit years
    EXPECT_EQ(dbf::CurrentTable()->Fields[0].Length, 8);
    EXPECT_EQ(dbf::FieldLen("l"), 1);
    EXPECT_EQ(dbf::FieldDec("F"), 2);
    EXPECT_EQ(dbf::FieldLen("M"), 10);
    EXPECT_EQ(dbf::FieldDec("D"), 0);
}

} // namespace
