// A DBF file from outside (an import, a copy cut short): opened and scanned
// through the engine's commands and through TTzDbf, with the exceptions
// switch off and on. Every scan must end, and whatever an open did, failed
// or not, must be given back when the table is closed.
#include "common/MerovoMsg.h"
#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"
#include "dbf/TzDbf.h"
#include "fuzz/FuzzSupport.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"

namespace {

void Setup() {
    static bool done = [] {
        SetFormatSettings("dd.mm.yyyy");
        DbfEnsureDatasetLayerStarted();
        SetDbfMessageHandler([](const std::string&) {});
        SetDbfRaiseMode(true);
        return true;
    }();
    (void)done;
}

bool NoAreaInUse() {
    for (int n = 1; n <= dbf::kTableAreas; ++n)
        if (dbf::AreaInUse(n)) return false;
    return true;
}

void ThroughTheEngine(const std::string& path, bool exclusive) {
    DbfExceptionsOff();
    dbf::Select(0);
    if (dbf::USE(path + (exclusive ? " EXCLUSIVE" : "") + " ALIAS FZ")) {
        const std::uint32_t count = dbf::RecCount();
        const int fields = dbf::FieldCount();
        std::uint32_t steps = 0;
        for (dbf::GoTop(); !dbf::AtEof() && steps <= count; ++steps) {
            for (int f = 0; f <= fields; ++f) {
                dbf::Peek(f, dbf::RecNo());
                if (f > 0) dbf::FieldType(f);
            }
            dbf::Deleted();
            if (!dbf::SKIP(1)) break;
        }
        FUZZ_CHECK(steps <= count);
        if (fields > 0) dbf::Locate(dbf::Field(1), std::string("A"));
        dbf::GoBottom();
        dbf::SKIP(-1);
    }
    dbf::USE("");
    FUZZ_CHECK(NoAreaInUse());
}

void ReadFields(TTzDbf& dbf) {
    for (int i = 0; i < dbf.FieldCount(); ++i) {
        TDbfField& f = dbf.Fields(i);
        try {
            f.AsString();
            f.IsNull();
            switch (f.DataType()) {
            case TFieldType::ftFloat: f.AsFloat(); f.AsCurrency(); break;
            case TFieldType::ftLargeint: f.AsInteger(); f.AsCurrency(); break;
            case TFieldType::ftBoolean: f.AsBoolean(); break;
            case TFieldType::ftDate: f.AsDateTime(); break;
            default: break;
            }
        } catch (const EConvertError&) {
        } catch (const ERangeError&) { // a number beyond the money range
        }
    }
}

void ThroughTheDataset(const std::string& path, bool exceptions, bool exclusive) {
    exceptions ? DbfExceptionsOn() : DbfExceptionsOff();
    {
        TTzDbf dbf;
        dbf.SetName("FZ");
        dbf.SetCreateIfNotFound(false);
        dbf.SetDbfFileName(path);
        dbf.SetExclusive(exclusive);
        try {
            dbf.Open();
            const std::int64_t limit = dbf.RecordCount() + 2;
            std::int64_t n = 0;
            for (dbf.First(); !dbf.Eof() && n < limit; dbf.Next(), ++n) ReadFields(dbf);
            FUZZ_CHECK(n < limit);
            n = 0;
            for (dbf.Last(); !dbf.Bof() && n < limit; dbf.Prior(), ++n) ReadFields(dbf);
            FUZZ_CHECK(n < limit);
            dbf.Locate("X", std::string("1"), loCaseInsensitive | loPartialKey);
        } catch (const EVazidError&) {
        } catch (const EDatabaseError&) {
        }
        DbfExceptionsOff();
    }
    FUZZ_CHECK(NoAreaInUse());
    DbfClearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    const std::string file(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzWriteFile("FUZZ.DBF", file);
    ThroughTheEngine(path, true);
    FuzzWriteFile("FUZZ.DBF", file); // an open may have mended the header
    ThroughTheEngine(path, false);
    for (bool exceptions : {false, true}) {
        FuzzWriteFile("FUZZ.DBF", file);
        ThroughTheDataset(path, exceptions, true);
    }
    FuzzWriteFile("FUZZ.DBF", file);
    ThroughTheDataset(path, false, false);
    return 0;
}
