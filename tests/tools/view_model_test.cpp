// What the workbench page is given of a scene: the rig, the warnings by
// joint, the driven curves as the plug-in computes them, the play's chart,
// and one line when the file does not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tools/view/view_model.h"

namespace tendrel::view {
namespace {

using json = nlohmann::json;

const std::string leg = std::string(TENDREL_SOURCE_DIR) + "/tests/browser/rig.json";

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The leg rig with one text replaced, as a file of its own.
std::string leg_with(const std::string& from, const std::string& to) {
    std::string text = text_of(leg);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    // One folder per test, a file per call (the name that errors show stays).
    static int calls = 0;
    const std::string path =
        (test::make_scratch_dir("view_model_" + std::to_string(++calls) + "_") / "leg.json").string();
    std::ofstream(path) << text;
    return path;
}

const json* find(const json& list, const std::string& key, const json& value) {
    for (const json& item : list)
        if (item.at(key) == value) return &item;
    return nullptr;
}

const json& curve(const json& m, int child, int parent) {
    for (const json& c : m.at("curves"))
        if (c.at("child") == child && c.at("parent") == parent) return c;
    static const json none;
    ADD_FAILURE() << "no curve of " << child << " against " << parent;
    return none;
}

model_options of(const std::string& scene) {
    model_options o;
    o.scene = scene;
    return o;
}

float clamp(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

TEST(ViewModel, TheRigItsLinksAndEachJointsWarnings) {
    const json m = describe_scene(of(leg));
    EXPECT_EQ(m.at("file"), "rig.json");
    EXPECT_FALSE(m.contains("error"));
    std::vector<std::string> names;
    for (const json& j : m.at("joints")) names.push_back(j.at("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Hip", "Knee", "Ankle", "Toe"}));
    const json* knee = find(m.at("joints"), "number", 402);
    ASSERT_TRUE(knee);
    EXPECT_EQ(knee->at("formula"), "A*1.2");
    EXPECT_EQ(knee->at("max"), 140);
    EXPECT_TRUE(knee->at("child").get<bool>() && knee->at("parent").get<bool>());
    EXPECT_TRUE(knee->at("warnings").empty());

    // Each slot in use, from parent to child.
    std::vector<std::string> edges;
    for (const json& e : m.at("edges"))
        edges.push_back(std::to_string(e.at("parent").get<int>()) + ">" + std::to_string(e.at("child").get<int>()) +
                        e.at("slot").get<std::string>() + " " + e.at("state").get<std::string>());
    EXPECT_EQ(edges, (std::vector<std::string>{"401>402A linked", "402>403A linked", "401>403B linked",
                                               "401>404A linked"}));

    // The toe's formula trips the checker: its warnings are its own.
    const json& toe = *find(m.at("joints"), "number", 404);
    ASSERT_FALSE(toe.at("warnings").empty());
    EXPECT_NE(toe.at("warnings")[0].get<std::string>().find("unknown name \"max\""), std::string::npos);
    EXPECT_EQ(m.at("warnings"), toe.at("warnings"));
    EXPECT_TRUE(m.at("other_warnings").empty());
    EXPECT_TRUE(m.at("cycles").empty());
}

TEST(ViewModel, CurvesAreThePluginsOverEachParentsLimits) {
    const json m = describe_scene(of(leg));
    ASSERT_EQ(m.at("curves").size(), 4u);
    // The knee against the hip: 1.2 times the hip, held in 0..140.
    const json& knee = curve(m, 402, 401);
    EXPECT_EQ(knee.at("slot"), "A");
    ASSERT_EQ(knee.at("points").size(), 51u);
    EXPECT_EQ(knee.at("points").front()[0], -90);
    EXPECT_EQ(knee.at("points").back()[0], 120);
    for (const json& p : knee.at("points"))
        EXPECT_NEAR(p[1].get<float>(), clamp(p[0].get<float>() * 1.2f, 0, 140), 1e-3) << p;
    // The ankle against the hip (slot B) follows through the knee too: the
    // chain is computed, not the formula alone.
    for (const json& p : curve(m, 403, 401).at("points")) {
        const float hip = p[0];
        EXPECT_NEAR(p[1].get<float>(), clamp(clamp(hip * 1.2f, 0, 140) * 0.5f - hip * 0.25f, -45, 45), 1e-3) << p;
    }
    // Against the knee (0..140), the hip stays where the scene has it (0).
    for (const json& p : curve(m, 403, 402).at("points"))
        EXPECT_NEAR(p[1].get<float>(), clamp(p[0].get<float>() * 0.5f, -45, 45), 1e-3) << p;
}

TEST(ViewModel, ThePlayIsChartedAndAStoppedRunSaysWhy) {
    const json played = describe_scene(of(leg));
    EXPECT_NE(played.at("play").at("svg").get<std::string>().find("Knee"), std::string::npos);

    const json stopped = describe_scene(of(leg_with(R"({ "play": [0, 29] })", R"({ "invoke": 402 }, { "play": [0, 29] })")));
    EXPECT_FALSE(stopped.at("play").contains("svg"));
    EXPECT_NE(stopped.at("play").at("error").get<std::string>().find("with no scripted answer"), std::string::npos)
        << stopped.at("play");
    EXPECT_EQ(stopped.at("joints").size(), 4u);

    const json still = describe_scene(of(leg_with(R"({ "play": [0, 29] })", R"({ "set": 401, "value": 10 })")));
    EXPECT_TRUE(still.at("play").is_null());
}

TEST(ViewModel, BrokenLinksAreDrawnButNotSwept) {
    // The ankle's slot B names a parent id that no shape carries.
    const json m = describe_scene(of(leg_with(R"("parents": [402, 401])", R"("parents": [402, 77])")));
    const json* broken = nullptr;
    for (const json& e : m.at("edges"))
        if (e.at("child") == 403 && e.at("slot") == "B") broken = &e;
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->at("state"), "no_parent");
    EXPECT_EQ(broken->at("parent"), 0);
    EXPECT_EQ(broken->at("parent_id"), 77);
    EXPECT_EQ(m.at("curves").size(), 3u);
    const json& ankle = *find(m.at("joints"), "number", 403);
    ASSERT_FALSE(ankle.at("warnings").empty());
    EXPECT_NE(ankle.at("warnings")[0].get<std::string>().find("slot B names parent 77"), std::string::npos);
}

TEST(ViewModel, AFileThatDoesNotLoadGivesOneLineAndNothingElse) {
    struct {
        const char* why;
        std::string path, expected;
    } cases[] = {
        {"not JSON", leg_with(R"("number": 402,)", R"("number": 402)"), "leg.json does not parse: line "},
        {"not a scene", leg_with(R"("number": 402,)", R"("number": "402",)"),
         "leg.json does not parse: shapes[0].children[0].number: "},
        {"no file", "/nonexistent/leg.json", "leg.json cannot be read (No such file or directory)"},
    };
    for (const auto& c : cases) {
        const json m = describe_scene(of(c.path));
        EXPECT_EQ(m.size(), 2u) << c.why << ": " << m;
        EXPECT_EQ(m.value("error", "").rfind(c.expected, 0), 0u) << c.why << ": " << m;
    }
}

} // namespace
} // namespace tendrel::view
