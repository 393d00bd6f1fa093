// The sales export's ECR mask and the small number helpers around it. The
// mask has 16 bits: bit n-1 stands for ECR n, so only ECRs 1..16 can be
// exported; any other number is simply not in the mask.
#pragma once

#include "common/MerovoMsg.h" // TestBit, SetBit

#include <cstdint>
#include <string>

// Whether ECR `ecr` is exported: 1..16 and its bit set.
bool EcrInMask(std::uint16_t mask, int ecr);
// The ECRs of the mask, ascending, separated by ",": "1,2,5"; "" when empty.
std::string EcrMaskToText(std::uint16_t mask);
// The smallest ECR of the mask above n, 0 when there is none.
int NextEcrInMask(std::uint16_t mask, int n);

// The decimal text right-aligned in `width` characters (longer texts stay whole).
std::string PadNumber(std::int64_t value, int width);
