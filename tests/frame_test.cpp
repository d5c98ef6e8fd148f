#include <gtest/gtest.h>
#include "plugin/texts.h"
TEST(Frame, Builds) { EXPECT_GT(tendrel::texts::count, 0); }
