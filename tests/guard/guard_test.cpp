#include <gtest/gtest.h>
TEST(Guard, Placeholder) {}
