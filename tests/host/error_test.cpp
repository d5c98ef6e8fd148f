// The plug-in's one exception type.
#include "host/error.h"
#include "tests/support/fixture.h"

namespace tendrel::test {

TEST(Error, SaysError) {
    error e;
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "error");
}

} // namespace tendrel::test
