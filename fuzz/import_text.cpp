// An item or barcode text file from outside: cut into lines, and read by the
// item text reader (Windows and DOS names) and the barcode text reader.
// Lines never hold a line end and never pass 255 characters, reading them
// again from their own text gives the same lines, and every record the
// readers keep meets the item or barcode rules.
#include "common/MerovoMsg.h"
#include "fuzz/FuzzSupport.h"
#include "importer/ClImpBarText.h"
#include "importer/ClImpText.h"
#include "importer/TextLines.h"

#include <vector>

namespace {

std::vector<std::string> Lines(std::string_view data) {
    TTextLineReader reader(data);
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadTextLine(line)) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line.size() <= TTextLineReader::kLineLength);
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
        lines.push_back(line);
        FUZZ_CHECK(reader.LineNo() == static_cast<int>(lines.size()));
    }
    return lines;
}

void CheckErrors(const TImportExport& run) {
    for (const std::string& e : run.Errors())
        FUZZ_CHECK(e.rfind("PLU #", 0) == 0 || e.rfind("Line #", 0) == 0);
}

void CheckItems(const TItemsImportExport& run) {
    const Currency maxPrice = *Currency::Parse("9999999999999.99");
    for (const TItemRec& r : run.Items()) {
        FUZZ_CHECK(r.PluCod >= 1 && r.PluCod <= kMaxItemCode);
        FUZZ_CHECK(r.BarCod.size() <= 13 && r.BigIme.size() <= 100 && r.Ime.size() <= 22);
        FUZZ_CHECK(!r.BigIme.empty() && r.BigIme.compare(0, r.Ime.size(), r.Ime) == 0);
        FUZZ_CHECK(r.Cena >= Currency() && r.Cena <= maxPrice);
        FUZZ_CHECK(r.Stn >= 1 && r.Stn <= 9 && r.Grp >= 1 && r.Grp <= 99 && r.Vat >= 1 && r.Vat <= 8);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool setUp = [] {
        SetFormatSettings();
        return true;
    }();
    (void)setUp;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Lines(bytes);
    std::string again;
    for (const std::string& line : lines) again += line + "\r\n";
    FUZZ_CHECK(Lines(again) == lines);

    const std::string path = FuzzWriteFile("ITEMS.TXT", bytes);
    TIBDatabase db; // never connected: the readers work on the file alone
    for (int encoding : {encWindows, encDos}) {
        TImpExpText items(db);
        items.ImportFileName = path;
        items.ImportEncoding = encoding;
        items.LoadFile();
        FUZZ_CHECK(items.Items().size() <= lines.size());
        CheckItems(items);
        CheckErrors(items);
    }
    TImpExpBarCodesText barcodes(db);
    barcodes.ImportFileName = path;
    barcodes.LoadFile();
    FUZZ_CHECK(barcodes.Barcodes().size() + barcodes.Errors().size() == lines.size());
    for (const TBarCodeRec& r : barcodes.Barcodes())
        FUZZ_CHECK(r.Plu >= 1 && r.Plu <= kMaxItemCode && r.BarNo >= 1 && r.BarCode.size() <= 13);
    CheckErrors(barcodes);
    return 0;
}
