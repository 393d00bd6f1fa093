// The date and number readers that take text from outside: DBF field texts,
// dates typed or imported in the program's format, numbers of the services'
// answers and of INI and DBF files. Each must refuse what is no value rather
// than misread it, and what it reads must write and read back the same.
#include "common/MerovoMsg.h"
#include "dbf/DbfUtil.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/NumText.h"

#include <cmath>
#include <string>

namespace {

void Setup() {
    static bool done = [] {
        SetFormatSettings("dd.mm.yyyy");
        DbfEnsureDatasetLayerStarted();
        DbfSetDateType(5);
        DbfSettings().DecimalChar = '.';
        DbfSettings().Century = true;
        DbfSettings().YearBase = 1956;
        return true;
    }();
    (void)done;
}

bool PlausibleDate(TDateTime d) {
    if (d.Value == 0) return true;
    int y, m, day;
    DecodeDate(d, y, m, day);
    return y >= 1 && y <= 9999;
}

void Dates(const std::string& text) {
    const TDateTime strict = DbfPictureToDate(text);
    const TDateTime loose = DbfPictureToDateLoose(text);
    FUZZ_CHECK(PlausibleDate(strict) && PlausibleDate(loose));
    if (strict.Value != 0) {
        FUZZ_CHECK(loose.Value == strict.Value);
        // Through the file's form and back.
        const std::string eight = DbfPictureToEight(text);
        FUZZ_CHECK(DbfPictureToDate(DbfEightToPicture(eight)).Value == strict.Value);
    }
    std::string rewritten;
    if (DbfDateCheck(text, rewritten)) FUZZ_CHECK(rewritten.size() <= 10);
    DbfDayPart(text);
    DbfMonthPart(text);
    DbfYearPart(text);
    DbfDayOfWeek(text);
    DbfEightToPicture(text);
}

void Numbers(const std::string& text) {
    std::int64_t i = 0;
    if (TryStrToInt64(text, i)) {
        std::int64_t back = 0;
        FUZZ_CHECK(TryStrToInt64(std::to_string(i), back) && back == i);
    }
    double f = 0;
    if (TryStrToFloat(text, f) && std::isfinite(f)) {
        double back = 0;
        FUZZ_CHECK(TryStrToFloat(FloatToStr(f), back));
    }
    TryStrToFloat(text, f, ',');
    if (auto c = Currency::Parse(text)) {
        auto back = Currency::Parse(c->ToString(4));
        FUZZ_CHECK(back && back->Raw() == c->Raw());
    }
    DbfStrToInt(text);
    DbfStrToFloat(text);
    DbfStrToInt64(text);
    DbfCleanNumber(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Dates(text);
    Numbers(text);
    return 0;
}
