#include "tests/support/DbfRead.h"

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

std::string DbfReadText(const std::string& file, const std::string& encoding) {
    const char* script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2], char_decode_errors='strict')\n"
        "print(len(t), [f.name + f.type + str(f.length) + '.' + str(f.decimal_count) for f in "
        "t.fields])\n"
        "for r in t: print('|'.join(str(v) for v in r.values()))\n";
    int status = 0;
    std::string out = RunProgram({MEROVO_PYTHON3, "-c", script, file, encoding}, status);
    EXPECT_EQ(status, 0) << out;
    return out;
}
