// Exception classes shared by the programs, named as the programs' messages
// and logs name them.
#pragma once

#include <stdexcept>

// A value outside the range of its type (RoundInt beyond 32 bits, a version
// part above 65535, a money value beyond int64 ten-thousandths).
class ERangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not the number or date it should be.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
