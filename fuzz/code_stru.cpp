// A settings file (".STG") from outside: damaged, cut, foreign or of another
// record size. Load changes the record only for a file that passes every
// check, and what it loaded saves and loads again unchanged.
#include "common/CodeStru.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    // The record size the program expects: one of those in use, or any.
    static const std::size_t kSizes[] = {768, 1024, 1353, 1559, 1568, 1807, 1819};
    const std::uint8_t pick = in.Byte();
    const std::size_t recordSize = pick < 7 ? kSizes[pick] : 1 + (pick * 7 + in.Byte()) % 2048;
    const std::string file = in.Rest();
    const std::string path = FuzzWriteFile("FUZZ.STG", file);

    std::vector<std::uint8_t> record(recordSize, 0x5A); // the defaults
    const std::vector<std::uint8_t> defaults = record;
    TCodeStru::TLoadResult result;
    {
        TCodeStru store(path, record.data(), record.size());
        FUZZ_CHECK(store.Opened());
        result = store.Load();
        if (result != TCodeStru::TLoadResult::Loaded) {
            FUZZ_CHECK(record == defaults);
            FUZZ_CHECK(result == TCodeStru::TLoadResult::Empty ? file.empty() : !file.empty());
            return 0;
        }
        FUZZ_CHECK(file.size() == 17 + recordSize);
        FUZZ_CHECK(store.Save());
    }
    const std::vector<std::uint8_t> loaded = record;
    std::vector<std::uint8_t> again(recordSize, 0);
    TCodeStru store(path, again.data(), again.size());
    FUZZ_CHECK(store.Load() == TCodeStru::TLoadResult::Loaded);
    FUZZ_CHECK(again == loaded);
    return 0;
}
