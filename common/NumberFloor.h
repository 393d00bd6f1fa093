// The number generators of the documents (DOC_ID_GEN for the sales
// documents and orders, tb_Doc_Id for the card documents) never move back:
// a database restored from an archive has them where the archive left them,
// while the numbers handed out since may already stand in an export file or
// in a program's own records. Whoever knows such a number raises the
// generator to it before numbers are taken again.
//
// Raising is one GEN_ID step by the difference, so a number taken by another
// connection meanwhile is never handed out again. Raises EIBError.
#pragma once

#include <cstdint>

class TIBDatabase;

inline constexpr const char* kDocNumberGenerator = "DOC_ID_GEN";
inline constexpr const char* kCardDocNumberGenerator = "tb_Doc_Id";

// The generator's last number handed out.
std::int64_t GeneratorValue(TIBDatabase& db, const char* generator);
// Moves the generator up to at least `atLeast` (never down); the value it
// has afterwards.
std::int64_t RaiseGenerator(TIBDatabase& db, const char* generator, std::int64_t atLeast);
