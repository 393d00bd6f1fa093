// A saved report file (.mrp) from outside, opened by the saved-report viewer.
// The loader either refuses it or gives a report the viewer can lay out:
// every band and text on the page, and no more bands or texts than the
// file's bytes can hold (a count in the file makes nothing by itself).
#include "backoffice/reports/Report.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace {

using namespace reports;

bool OnPage(double v, double high) {
    return std::isfinite(v) && v >= 0 && v <= high;
}

void CheckBand(const TReportBand& b, std::size_t fileSize) {
    FUZZ_CHECK(OnPage(b.Height, 10 * kPageHeightMm));
    FUZZ_CHECK(b.Texts.size() <= fileSize / 41);
    for (const TReportText& t : b.Texts) {
        FUZZ_CHECK(OnPage(t.X, kPageWidthMm) && OnPage(t.W, kPageWidthMm - t.X));
        FUZZ_CHECK(OnPage(t.Y, 10 * kPageHeightMm));
        FUZZ_CHECK(t.Lines >= 1 && t.Lines <= 10);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        FuzzWriteFile("report.mrp", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<TReportDoc> doc = LoadPageFile(QString::fromStdString(path));
    if (!doc) return 0;
    FUZZ_CHECK(std::isfinite(doc->Printed.Value));
    FUZZ_CHECK(doc->Bands.size() <= size / 19);
    if (doc->PageHeader) CheckBand(*doc->PageHeader, size);
    for (const TReportBand& b : doc->Bands)
        CheckBand(b, size);
    (void)Paginate(*doc);
    ForEachReportRow(*doc, [](const std::vector<TReportCell>&) {});
    return 0;
}
