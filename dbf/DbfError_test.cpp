#include "dbf/DbfError.h"

#include "dbf/DbfTestSupport.h"

#include "tests/support/RecordingMessageBoxSink.h"

#include <cerrno>

namespace {

using DbfErrors = TDbfTest;

TEST_F(DbfErrors, CodeTextsAsTheTableGivesThem) {
    struct Case {
        std::uint16_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {2, "Error # 2 (File not found)"},
        {7, "Error # 7 (Undefined error)"},
        {101, "Error # 101 (Disk write error (probable cause: Disk Full).)"},
        {227, "Error # 227 (Insufficient disk space )"},
        {254, "Error # 254 (Vazid internal error)"},
        {1103, "Error # 1103 (Invalid Operation )"},
        {1203, "Error # 1203 (Network Error)"},
        {1250, "Error # 1250 (Network Error)"},
        {1299, "Error # 1299 (Network Error)"},
        {1300, "Error # 1300 (File format not supported)"},
        {4000, "Error # 4000 (Undefined error)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DbfErrorCodeText(c.code), c.text) << c.code;
}

TEST_F(DbfErrors, ExceptionsRaiseTheMessageAndTakeIt) {
    try {
        dbf::USE(Dir.File("missing.dbf"));
        FAIL() << "no exception";
    } catch (const EVazidError& e) {
        EXPECT_EQ(std::string(e.what()), "Error # 2 (File not found)\r\nFailure to open " +
                                             Dir.File("missing.dbf") + " [USE/OpenDbf]");
    }
    EXPECT_EQ(DbfError(), 2);
    EXPECT_EQ(DbfErrorText(), "");
    EXPECT_FALSE(dbf::AreaInUse(1));
}

TEST_F(DbfErrors, WithExceptionsOffTheTextIsTakenOnce) {
    EXPECT_EQ(DbfErrorText(), "");
    EXPECT_TRUE(DbfExceptionsOff());
    EXPECT_FALSE(DbfExceptionsOff());
    EXPECT_FALSE(dbf::USE(Dir.File("missing")));
    EXPECT_EQ(DbfError(), 2);
    EXPECT_EQ(DbfErrorText(), "Error # 2 (File not found)\r\nFailure to open " +
                                  Dir.File("missing.DBF") + " [USE/OpenDbf]");
    EXPECT_EQ(DbfErrorText(), "");
    EXPECT_FALSE(DbfExceptionsOn());
    EXPECT_TRUE(DbfExceptionsOn());
}

TEST_F(DbfErrors, CallbackReplacesRaising) {
    std::uint16_t seen = 0;
    SetDbfErrorCallback([&](std::uint16_t code, const std::string&) { seen = code; });
    EXPECT_FALSE(dbf::GO(1));
    EXPECT_EQ(seen, 215);
    SetDbfErrorCallback({});
}

TEST_F(DbfErrors, OperatingSystemCodesMapOntoTheTable) {
    struct Case {
        int err;
        bool writing;
        std::uint16_t code;
    } cases[] = {
        {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EACCES, false, 5},  {EBUSY, false, 32},
        {EAGAIN, false, 33}, {EIO, false, 100},  {EIO, true, 101},    {ENOSPC, true, 101},
        {EMFILE, false, 4},  {EXDEV, false, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(DbfOsErrorCode(c.err, c.writing), c.code) << c.err;
}

TEST_F(DbfErrors, MessagesGoToTheBoxesUnlessAHandlerTakesThem) {
    TRecordingMessageBoxSink boxes;
    SetDbfMessageHandler({});
    DbfShowMessage("Lock failed [Post]");
    SetDbfMessageLevel(1);
    DbfShowMessage("not shown");
    SetDbfMessageLevel(2);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Lock failed [Post]");
}

} // namespace
