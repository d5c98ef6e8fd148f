// The host-version check and its message in both languages.
#include "common/version.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// Runs check_host_version on both sides of a minimum of 32537. From the minimum upward it returns
// true and the scene's event list stays empty. Below it the call returns false and leaves one
// notice, whose text depends on the scene's language and on whether a plugin name was passed.
class HostVersion : public scene_test {};

} // namespace

struct version_case {
    bool japanese;
    const char* name;
    const char* expected;  // UTF-8
};

TEST_F(HostVersion, AtTheMinimumShowsNothing) {
    // 32537 equals the minimum, so the comparison has to accept equality.
    for (int version : {32537, 32538, 40000}) {
        sc.host_version = version;
        EXPECT_TRUE(check_host_version(sc, 32537, "Tendrel ver.2.1.1")) << version;
    }
    EXPECT_TRUE(sc.events.empty());
}

TEST(HostVersionBox, BelowTheMinimumShowsTheVersionBox) {
    const version_case cases[] = {
        {false, "Tendrel ver.2.1.1", "Tendrel ver.2.1.1 cannot work correctly on this version of Shade."},
        {true, "Tendrel ver.2.1.1", "Tendrel ver.2.1.1はこのバージョンのShadeでは正しく動作できません。"},
        {false, nullptr, "This plugin cannot work correctly on this version of Shade."},
        {true, nullptr, "このプラグインはこのバージョンのShadeでは正しく動作できません。"},
        // A name is inserted, never read as a format.
        {false, "%s%d%n", "%s%d%n cannot work correctly on this version of Shade."},
    };
    for (const auto& c : cases) {
        // 32536 misses the minimum by one; zero and a negative number must also count as too old.
        for (int version : {32536, 0, -40000}) {
            SCOPED_TRACE(std::string(c.japanese ? "Japanese, " : "English, ") + (c.name ? c.name : "no name") +
                         ", version " + std::to_string(version));
            // A fresh scene per version keeps the expected event count at one.
            scene sc;
            sc.japanese = c.japanese;
            sc.host_version = version;
            EXPECT_FALSE(check_host_version(sc, 32537, c.name));
            ASSERT_EQ(sc.events.size(), 1u);
            EXPECT_EQ(sc.events[0].kind, sim::event::notice);
            EXPECT_EQ(sc.events[0].text, c.expected);
            expect_clean(sc);
        }
    }
}

} // namespace tendrel::test
