#include "common/NumberFloor.h"

#include "platform/IBClient.h"

#include <string>

namespace {

// The generator's name is one of the constants above, never outside input;
// GEN_ID takes no parameter for it.
std::int64_t Step(TIBDatabase& db, const char* generator, std::int64_t by) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL("SELECT GEN_ID(" + std::string(generator) +
             ", CAST(:By AS BIGINT)) FROM RDB$DATABASE");
    q.ParamByName("By").SetInt64(by);
    q.ExecQuery();
    const std::int64_t value = q.Fields(0).AsInt64();
    q.Close();
    t.Commit();
    return value;
}

} // namespace

std::int64_t GeneratorValue(TIBDatabase& db, const char* generator) {
    return Step(db, generator, 0);
}

std::int64_t RaiseGenerator(TIBDatabase& db, const char* generator, std::int64_t atLeast) {
    std::int64_t value = GeneratorValue(db, generator);
    // Another connection may take numbers between the read and the step:
    // the step only ever adds, so the generator ends at least at atLeast.
    if (value < atLeast) value = Step(db, generator, atLeast - value);
    return value;
}
