/*
 * Checks that the text table has entries and that a session of either fixture opens and closes
 * with nothing done in between.
 */
#include "tests/fixture.h"
#include "plugin/texts.h"
TEST(Frame, Builds) { EXPECT_GT(tendrel::texts::count, 0); }
namespace tendrel::test {
TEST_F(plugin_test, SessionOpensAndCloses) {}
TEST_F(linked_test, SessionOpensAndCloses) {}
}
