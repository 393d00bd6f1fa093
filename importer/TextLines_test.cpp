#include "importer/TextLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& data, int* lastLineNo = nullptr) {
    TTextLineReader reader(data);
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadTextLine(line))
        lines.push_back(line);
    if (lastLineNo) *lastLineNo = reader.LineNo();
    return lines;
}

using TLines = std::vector<std::string>;

TEST(TextLines, LinesEndAtEveryKindOfLineEnd) {
    struct TCase {
        const char* name;
        std::string data;
        TLines lines;
    };
    const TCase cases[] = {
        {"CR LF", "a;1\r\nb;2\r\nc;3\r\n", {"a;1", "b;2", "c;3"}},
        {"LF", "a;1\nb;2\nc;3\n", {"a;1", "b;2", "c;3"}},
        {"CR", "a;1\rb;2\rc;3\r", {"a;1", "b;2", "c;3"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"no end after the last", "a\r\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"blank line ends the file", "a\r\nb\r\n\r\nc\r\n", {"a", "b"}},
        {"blank line of LFs", "a\n\nb\n", {"a"}},
        {"CR CR LF is a blank line", "a\r\r\nb", {"a"}},
        {"file starting blank", "\r\na\r\n", {}},
        {"blanks are not empty", "a\n \nb", {"a", " ", "b"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Lines(c.data), c.lines) << c.name;
}

TEST(TextLines, OnlyTheFirst255CharactersOfALineAreUsed) {
    const std::string longLine(256, 'x');
    int lastLineNo = 0;
    TLines lines = Lines(longLine + "\r\n;next;\r\n", &lastLineNo);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], ";next;");
    EXPECT_EQ(lastLineNo, 2);
}

TEST(TextLines, LinesAreCountedFromOne) {
    TTextLineReader reader("a\nb\n");
    std::string line;
    ASSERT_TRUE(reader.ReadTextLine(line));
    EXPECT_EQ(reader.LineNo(), 1);
    ASSERT_TRUE(reader.ReadTextLine(line));
    EXPECT_EQ(reader.LineNo(), 2);
    EXPECT_FALSE(reader.ReadTextLine(line));
    EXPECT_FALSE(reader.ReadTextLine(line));
}

TEST(TextLines, FieldsAreTheTextsBeforeEachSemicolon) {
    struct TCase {
        const char* line;
        int n;
        const char* field;
    };
    const TCase cases[] = {
        {";123;4006381333931;Milk;", 1, ""},
        {";123;4006381333931;Milk;", 2, "123"},
        {";123;4006381333931;Milk;", 4, "Milk"},
        {";123;4006381333931;Milk;", 5, ""},
        {"456;1;;7", 4, "7"}, // the last field needs no ";"
        {"456;1;;7", 3, ""},
        {"456;1;;7", 5, ""},
        {"", 1, ""},
        {"a", 1, "a"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LineField(c.line, c.n), c.field) << c.line << " #" << c.n;
}

} // namespace
