#include <gtest/gtest.h>
TEST(RegistersCore, Builds) {}
