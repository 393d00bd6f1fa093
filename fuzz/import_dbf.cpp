// An item DBF file from outside, read by the three item DBF readers (the two
// layouts of this system and the other cash-register program's). A reader
// either fails with one of the errors it may give or keeps only records that
// meet the item rules, and the table is always closed again.
#include "common/MerovoMsg.h"
#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"
#include "fuzz/FuzzSupport.h"
#include "importer/ClImpDBF.h"
#include "platform/Errors.h"

namespace {

bool NoAreaInUse() {
    for (int n = 1; n <= dbf::kTableAreas; ++n)
        if (dbf::AreaInUse(n)) return false;
    return true;
}

template <typename T> void Read(const std::string& path, int encoding) {
    TIBDatabase db; // never connected: the readers work on the file alone
    {
        T run(db);
        run.ImportFileName = path;
        run.ImportEncoding = encoding;
        try {
            run.LoadFile();
        } catch (const EVazidError&) {      // the engine refused the file
        } catch (const EDatabaseError&) {   // a field of the layout is missing
        } catch (const EConvertError&) {    // a value that is no number
        } catch (const ERangeError&) {      // a number beyond the money range
        } catch (const EImportError&) {     // an error the engine recorded
        } catch (const std::exception& e) { std::fprintf(stderr, "EXC %s\n", e.what()); }
        std::fprintf(stderr, "items %zu errors %zu\n", run.Items().size(), run.Errors().size());
        const Currency maxPrice = *Currency::Parse("9999999999999.99");
        for (const TItemRec& r : run.Items()) {
            FUZZ_CHECK(r.PluCod >= 1 && r.PluCod <= kMaxItemCode);
            FUZZ_CHECK(r.BarCod.size() <= 13 && r.BigIme.size() <= 100 && r.Ime.size() <= 22);
            FUZZ_CHECK(r.BigIme.find(';') == std::string::npos);
            FUZZ_CHECK(r.Cena >= Currency() && r.Cena <= maxPrice);
            FUZZ_CHECK(r.Stn >= 1 && r.Stn <= 9 && r.Grp >= 1 && r.Grp <= 99 && r.Vat >= 1 &&
                       r.Vat <= 8);
        }
        for (const std::string& e : run.Errors())
            FUZZ_CHECK(e.rfind("PLU #", 0) == 0 || e.rfind("RecNo #", 0) == 0);
    }
    FUZZ_CHECK(NoAreaInUse());
    FUZZ_CHECK(DbfExceptionsEnabled());
    DbfClearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool setUp = [] {
        SetFormatSettings();
        DbfEnsureDatasetLayerStarted();
        SetDbfMessageHandler([](const std::string&) {});
        return true;
    }();
    (void)setUp;
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzWriteFile("ITEMS.DBF", file);
    Read<TImpExpDBF>(path, encWindows);
    FuzzWriteFile("ITEMS.DBF", file); // reading never changes the file, but start alike
    Read<TImpExpDBF2>(path, encDos);
    FuzzWriteFile("ITEMS.DBF", file);
    Read<TImpExpPelorin>(path, encWindows);
    return 0;
}
