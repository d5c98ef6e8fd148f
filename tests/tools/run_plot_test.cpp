// The chart of `tendrel run --svg`: its size does not grow with the frames,
// yet no peak is lost; the legend stays readable with many joints; key
// points and limits show what held while each play ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/run/run_plot.h"

namespace tendrel::run {
namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

joint_sample joint(int32_t number, float value) { return {number, "J" + std::to_string(number), value, -180, 180, {}}; }

// A million frames of a slow wave with one spike at a single frame: the
// chart stays small, tools read it, and the spike is still drawn.
TEST(Plot, MillionFramesStaySmallAndKeepTheirPeaks) {
    plot_recording r;
    r.begin_play({joint(1, 0)});
    std::vector<joint_sample> now{joint(1, 0)};
    for (int f = 0; f < 1000000; ++f) {
        now[0].value = f == 654321 ? 500.0f : static_cast<float>((f % 1000) / 10);
        r.add_frame(static_cast<float>(f), now);
    }
    const std::string svg = plot_svg(r, "long");
    EXPECT_LT(svg.size(), 1000000u);
    EXPECT_NE(svg.find(">500</text>"), std::string::npos) << "the value axis reaches the spike";
    EXPECT_EQ(count(svg, "<polyline class=\"curve\""), 1u);
    // The spike is the only value above 99: its point lies above every other.
    double top = 1e9;
    const size_t points = svg.find("points=\"");
    for (size_t at = points + 8; at < svg.find('"', points + 8);) {
        const size_t comma = svg.find(',', at);
        top = std::min(top, std::atof(svg.c_str() + comma + 1));
        at = svg.find(' ', comma);
        if (at == std::string::npos) break;
        ++at;
    }
    EXPECT_LT(top, 100.0) << "the spike's point is near the top of the chart";
#if !defined(_WIN32)
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
        const auto dir = test::make_scratch_dir("tendrel_plot_");
        std::ofstream(dir / "long.svg") << svg;
        EXPECT_EQ(std::system(("rsvg-convert '" + (dir / "long.svg").string() + "' -o '" + (dir / "long.png").string() +
                               "'").c_str()),
                  0);
        std::filesystem::remove_all(dir);
    }
#endif
}

// Many joints: the first ones are drawn and listed, the legend says how many
// more there are; chosen joints are drawn in the order chosen.
TEST(Plot, LegendIsCappedAndJointsCanBeChosen) {
    plot_recording r;
    std::vector<joint_sample> joints;
    for (int32_t n = 1; n <= 28; ++n) joints.push_back(joint(n, 0));
    r.begin_play(joints);
    for (int f = 0; f < 3; ++f) {
        for (auto& j : joints) j.value = static_cast<float>(f * j.number);
        r.add_frame(static_cast<float>(f), joints);
    }
    const std::string all = plot_svg(r, "many");
    EXPECT_EQ(count(all, "<polyline class=\"curve\""), plot_legend_rows);
    EXPECT_EQ(count(all, "<g class=\"legend\">"), plot_legend_rows);
    EXPECT_NE(all.find(">+ 8 more (--plot-joints chooses)</text>"), std::string::npos);
    const size_t h = all.find("height=\"");
    EXPECT_LE(std::stod(all.substr(h + 8)), 40 + 6 + 20.0 * 21 + 20 + 1) << "the picture does not grow with the joints";

    const std::string chosen = plot_svg(r, "many", {27, 3});
    EXPECT_EQ(count(chosen, "<polyline class=\"curve\""), 2u);
    EXPECT_LT(chosen.find(">J27</text>"), chosen.find(">J3</text>"));
    EXPECT_EQ(count(chosen, "more (--plot-joints"), 0u);
    EXPECT_EQ(plot_csv(r, {27, 3}), "frame,J27,J3\n0,0,0\n1,27,3\n2,54,6\n");
}

// Key points come from the start of each play (a key added during a play
// is not drawn over the curve that made it); limit lines only for limits
// that hold.
TEST(Plot, KeysAsEachPlayBeganAndOnlyLimitsThatHold) {
    plot_recording r;
    joint_sample child = joint(1, 0);
    child.min = 0;
    child.max = 100;
    child.min_limited = true;  // the maximum widens instead
    child.keys = {{0, 0}};
    joint_sample parent = joint(2, 0);
    parent.min = 0;
    parent.max = 100;
    r.begin_play({child, parent});
    for (int f = 0; f <= 4; ++f) {
        child.value = parent.value = static_cast<float>(f * 10);
        child.keys = {{0, 0}, {static_cast<float>(f), static_cast<float>(f * 10)}};  // a key per frame, as Bake writes
        r.add_frame(static_cast<float>(f), {child, parent});
    }
    const std::string svg = plot_svg(r, "keys");
    EXPECT_EQ(count(svg, "<path class=\"key\""), 1u) << "the one key point there was when the play began";
    EXPECT_EQ(count(svg, "<line class=\"limit\""), 1u) << "the child's minimum alone";

    r.begin_play({child, parent});
    r.add_frame(4, {child, parent});
    EXPECT_EQ(count(plot_svg(r, "keys"), "<path class=\"key\""), 2u) << "the second play's keys over its frame 4";
}

// The recording keeps only what changes: values carried over between frames
// come back, a joint missing from a play leaves its fields empty, and a
// recording of chosen joints holds those alone.
TEST(Plot, ChangesAreCarriedAndMissingJointsLeftEmpty) {
    auto record = [](plot_recording& r) {
        r.begin_play({joint(1, 0)});
        r.add_frame(0, std::vector<float>{1});
        r.add_frame(1, std::vector<float>{2});
        // A copy between the plays: joints 2 and 3 are new.
        r.begin_play({joint(1, 2), joint(2, 5), joint(3, 7)});
        r.add_frame(0, std::vector<float>{3, 5, 7});  // one of three changed
        r.add_frame(1, std::vector<float>{4, 6, 8});  // every one changed
        r.add_frame(2, std::vector<float>{4, 6, 8});  // none changed
    };
    plot_recording all;
    record(all);
    EXPECT_EQ(plot_csv(all), "frame,J1,J2,J3\n0,1,,\n1,2,,\n0,3,5,7\n1,4,6,8\n2,4,6,8\n");
    plot_recording chosen({2});
    record(chosen);
    EXPECT_EQ(plot_csv(chosen, {2}), "frame,J2\n0,\n1,\n0,5\n1,6\n2,6\n");
    EXPECT_EQ(plot_csv(chosen), "frame,J2\n0,\n1,\n0,5\n1,6\n2,6\n") << "joint 1 was not recorded";
}

} // namespace
} // namespace tendrel::run
