// The 32-column ticket: the item line as a table (code, double width,
// whole and broken quantities, long codes and quantities), the head lines
// of a document, and the records of a whole ticket.
#include "orderprinter/TicketLayout.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(TicketLayout, TheItemLineFillsThirtyTwoColumnsAndCutsTheNameFirst) {
    struct Case {
        std::int64_t plu;
        const char* name;
        double qty;
        bool code, doubleWidth;
        const char* line;
    } cases[] = {
        {101, "COLA", 2, false, true, "COLA                          @2"},
        {101, "COLA", 2, false, false, "COLA                           2"},
        {101, "COLA", 0.5, false, false, "COLA                       0.500"},
        {101, "COLA", 0.5, false, true, "COLA                  @0@.@5@0@0"},
        {101, "COLA", 2.0004, false, false, "COLA                           2"},
        {101, "COLA", -1, false, false, "COLA                          -1"},
        {101, "COLA", 1.25, true, false, " 101  COLA                 1.250"},
        {7, "A VERY LONG NAME OF AN ITEM", 3, true, true, "   7  A VERY LONG NAME OF AN  @3"},
        {123456, "BEER", 12, true, true, "123456  BEER                @1@2"},
        // A code and a quantity that leave no room: the name goes, nothing else.
        {1234567890123, "BEER", 123456789.125, true, true,
         "1234567890123   @1@2@3@4@5@6@7@8@9@.@1@2@5"},
        {1, "LONG NAME THAT FILLS THE WHOLE LINE", 1, false, false, "LONG NAME THAT FILLS THE WHOLE 1"},
    };
    for (const Case& c : cases) {
        const std::string line = ItemLine({c.plu, c.name, c.qty}, {c.code, c.doubleWidth});
        EXPECT_EQ(line, c.line) << c.name << " " << c.qty;
        if (std::string(c.line).size() <= 32) {
            EXPECT_EQ(line.size(), 32u) << c.name;
        }
    }
}

TEST(TicketLayout, TheTicketHasItsHeadTheItemsAndTheEndRecord) {
    TTicketHeader h;
    h.OperNo = 7;
    h.ImeOper = Ansi("Иван Петров-Стоянов");
    h.Masa = 123;
    h.Vreme = EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 3, 0).Value;
    h.Ecr = 4;
    h.Komentar = "TERRACE BAR NEAR THE SEA";
    const std::vector<std::string> records =
        TicketRecords(h, {{101, "COLA", 2}, {102, "TEA;HOT", 1}}, 17, 5001, {});
    const std::vector<std::string> expected{
        "P;* * * * * * * *  * * * * * * * *;",
        "P;@ @7 - " + Ansi("Иван Петро МАСА: ") + "@ @1@2-3;",
        "P;POS: @ @4 TERRACE BAR NEAR THE S;",
        "P;07.03.2024 09:05:03 @#        17;",
        "P;- - - - - - - -  - - - - - - - -;",
        "P;COLA                          @2;",
        "P;TEA HOT                       @1;",
        "P;* * * * * * * *  * * * * * * * *;",
        "T;5001;",
    };
    EXPECT_EQ(records, expected);
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        EXPECT_EQ(records[i].size(), 32u + 3) << i; // "P;" + 32 columns + ";"
}

TEST(TicketLayout, TablesAndNumbersOfEveryWidthKeepTheirPlaces) {
    struct Case {
        int operNo, masa, ecr;
        const char* operatorLine; // record 2 less the operator's name
        const char* posLine;
    } cases[] = {
        {1, 5, 1, "@ @1 - WAITER     " "\xCC\xC0\xD1\xC0: @ @ @0-5", "POS: @ @1 "},
        {12, 999, 12, "@1@2 - WAITER     " "\xCC\xC0\xD1\xC0: @ @9@9-9", "POS: @1@2 "},
        {3, 0, 99, "@ @3 - WAITER     " "\xCC\xC0\xD1\xC0: @ @ @0-0", "POS: @9@9 "},
    };
    for (const Case& c : cases) {
        TTicketHeader h{c.operNo, "WAITER", c.masa, {}, c.ecr, {}};
        const std::vector<std::string> r = TicketRecords(h, {}, 1, 1, {});
        EXPECT_EQ(r[1], std::string("P;") + c.operatorLine + ";") << c.masa;
        EXPECT_EQ(r[2].substr(2, 10), c.posLine) << c.ecr;
    }
}

} // namespace
