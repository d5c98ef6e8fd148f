// The rigger's commands as a user meets them, in-process: `check`'s exit
// status and lines, `graph`'s nodes, edges, broken links and cycles, the
// driven curves of `sweep` and `eval --sweep` against what `run` computes,
// and `eval` of a child at a frame of its scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/rig/rig.h"
#include "tools/run/run_scene.h"

namespace {

namespace fs = std::filesystem;

// Shoulder 1 drives the elbow 2 (held at 0..90) and, with it, the wrist 3.
const char chain[] = R"x({"shapes": [
  {"name": "Shoulder[parent] 2 3", "number": 1, "motion": {"min": -180, "max": 180},
   "link": {"parent": 1, "children": [2, 3]}},
  {"name": "Elbow[child] 2[parent] 3", "number": 2, "motion": {"min": 0, "max": 90},
   "link": {"child": 2, "parents": [1], "formula": "A*0.8", "parent": 2, "children": [3],
            "flags": ["active", "max_limited", "min_limited"]}},
  {"name": "Wrist[child] 3", "number": 3, "motion": {"min": -1000, "max": 1000},
   "link": {"child": 3, "parents": [2, 1], "formula": "A*0.5+B*0.25"}}]})x";

// Slot B names parent 7, which nobody carries; the parent's list lacks the
// child; the formula uses a name the language has not.
const char broken[] = R"x({"shapes": [
  {"name": "P[parent]", "number": 1, "link": {"parent": 1, "children": []}},
  {"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [1, 7], "formula": "max(A,0)"}}]})x";

// P drives Q and Q drives P; R hangs below Q.
const char loop[] = R"x({"shapes": [
  {"name": "P[child] 1[parent] 2", "number": 1, "link": {"child": 1, "parents": [2], "parent": 1, "children": [2]}},
  {"name": "Q[child] 2[parent] 1 3", "number": 2,
   "link": {"child": 2, "parents": [1], "parent": 2, "children": [1, 3]}},
  {"name": "R[child] 3", "number": 3, "link": {"child": 3, "parents": [2]}}]})x";

// The upper arm moves by its key points; the forearm is held at 0..120.
const char keyed[] = R"x({"shapes": [
  {"name": "UpperArm[parent] 102 103", "number": 101, "motion": {"keys": [[0, 0], [10, 100]]},
   "link": {"parent": 101, "children": [102, 103]}},
  {"name": "Forearm[child] 102", "number": 102, "motion": {"min": 0, "max": 120},
   "link": {"child": 102, "parents": [101], "formula": "A*1.5"}},
  {"name": "Free[child] 103", "number": 103, "motion": {"min": 0, "max": 120},
   "link": {"child": 103, "parents": [101], "formula": "A*1.5", "flags": ["active"]}}]})x";

// What one command left behind: its exit status and the text of its two streams, kept apart so
// that a test can tell results from messages.
struct outcome {
    int status;
    std::string out, err;
};

// Gives each test a fresh folder with the scenes above and runs commands by calling the program's
// main function in this process. Tests write DIR/ for that folder, both in arguments and in
// expected messages.
class Workbench : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tendrel::test::make_scratch_dir("tendrel_workbench_");
        // The first pair spells out its type so that the bare braces after it can take it.
        // bad.json is the one scene that is not valid JSON.
        for (const auto& [name, text] : {std::pair{"chain.json", chain}, {"broken.json", broken}, {"loop.json", loop},
                                         {"keyed.json", keyed}, {"bad.json", "{\"shapes\": [}"}})
            std::ofstream(dir / name) << text;
    }
    // The error_code form does not throw, so a folder that cannot be removed does not fail a test
    // that passed.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string at(const std::string& file) const { return (dir / file).string(); }
    // Takes its arguments by value because it rewrites them. DIR/ is replaced only at the start of
    // an argument: "DIR/chain.json" becomes at("chain.json"), while "--dot=DIR/x" would go through
    // as it stands.
    outcome tendrel(std::vector<std::string> args) const {
        for (std::string& a : args)
            if (a.rfind("DIR/", 0) == 0) a = at(a.substr(4));
        std::ostringstream out, err;
        const int status = tendrel::cli::tendrel_main(args, out, err);
        return {status, out.str(), err.str()};
    }
    // A file that was never written reads as empty text, so callers check for content they expect.
    std::string read(const std::string& file) const {
        std::ifstream in(dir / file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Exact, or with "~" at its start the beginning of what was seen; DIR/
    // stands for the test's folder, spelt as the arguments spell it.
    void expect_text(const std::string& seen, std::string wanted) const {
        // at("") is the folder with a slash at its end, so it can stand in for the four characters
        // of DIR/. The loop ends only because the folder's own path does not contain DIR/.
        for (size_t p; (p = wanted.find("DIR/")) != std::string::npos;) wanted.replace(p, 4, at(""));
        if (!wanted.empty() && wanted[0] == '~') {
            // rfind from position 0 can match only at the very start, which makes this a test of
            // the beginning. Without the "~", an empty wanted text demands that nothing was
            // written.
            EXPECT_EQ(seen.rfind(wanted.substr(1), 0), 0u) << seen;
        } else {
            EXPECT_EQ(seen, wanted);
        }
    }
    fs::path dir;
};

TEST_F(Workbench, CheckTellsCleanFromWarnedFromUnreadable) {
    const std::string b = "tendrel check: DIR/broken.json: warning: ";
    // Status 0 is no warnings, 1 is warnings, 2 is a file or an argument that cannot be used, and
    // 2 wins when both occur. --quiet drops the messages but not the status. A loop of joints is
    // no warning here. Column 13 is the brace that follows the open bracket in {"shapes": [}.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"check", "DIR/chain.json"}, 0, ""},
        {{"check", "DIR/chain.json", "DIR/loop.json"}, 0, ""},
        {{"check", "DIR/broken.json"}, 1,
         b + "shapes[1].link.parents: slot A names parent 1 (shapes[0]), whose child list lacks this child (2)\n" + b +
             "shapes[1].link.parents: slot B names parent 7, which no shape carries as its parent tag\n" + b +
             "shapes[1].link.formula: formula \"max(A,0)\": column 1: unknown name \"max\": \"x\" in it read, the rest "
             "skipped: write (A+abs(A))/2\n"},
        {{"check", "DIR/chain.json", "DIR/broken.json", "--quiet"}, 1, ""},
        {{"check", "DIR/bad.json"}, 2, "~tendrel check: DIR/bad.json: line 1, column 13: "},
        {{"check", "DIR/none.json"}, 2, "~tendrel check: DIR/none.json: "},
        {{"check", "--quiet", "DIR/broken.json", "DIR/bad.json"}, 2, ""},
        {{"check"}, 2, "tendrel check: no scene file given\nusage: tendrel check [--quiet] SCENE.json...\n"},
        {{"check", "--quiet=1", "DIR/chain.json"}, 2, "~tendrel check: --quiet takes no value\n"},
    };
    for (const auto& c : cases) {
        const outcome r = tendrel(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, c.status);
        // Even warnings go to standard error; check leaves standard output empty in all these
        // cases.
        EXPECT_EQ(r.out, "");
        expect_text(r.err, c.err);
    }
}

// What `run` says of a scene, `check` says in the same words and places.
TEST_F(Workbench, CheckWarnsAsRunDoes) {
    // One scene with warnings and one without, so that agreeing on silence is tested too.
    for (const char* scene : {"broken.json", "chain.json"}) {
        const outcome run = tendrel({"run", "DIR/" + std::string(scene)});
        const outcome check = tendrel({"check", "DIR/" + std::string(scene)});
        std::string expected = run.err;
        // 12 is the length of "tendrel run:". The replacement does not contain that text, so the
        // search comes to an end.
        for (size_t p; (p = expected.find("tendrel run:")) != std::string::npos;) expected.replace(p, 12, "tendrel check:");
        EXPECT_EQ(check.err, expected) << scene;
    }
}

TEST_F(Workbench, RigModelFindsEdgesBrokenLinksCyclesAndPlacesWarnings) {
    using tendrel::rig::edge;
    // Two slots in use give two edges, though neither is a sound link. Names lose their bracketed
    // tags: "C[child] 2" becomes "C".
    const tendrel::rig::rig_model b = tendrel::rig::build_rig(tendrel::run::load_scene(at("broken.json")));
    ASSERT_EQ(b.nodes.size(), 2u);
    EXPECT_EQ(b.nodes[0].name, "P");
    EXPECT_EQ(b.nodes[1].name, "C");
    EXPECT_EQ(b.nodes[1].formula, "max(A,0)");
    ASSERT_EQ(b.edges.size(), 2u);
    // Joint 1 exists but its child list is empty, so the parent is known and the link is
    // one-sided.
    EXPECT_EQ(b.edges[0].link, edge::state::not_in_list);
    EXPECT_EQ(b.edges[0].parent, 1);
    // No shape carries 7 as its parent tag, so the edge keeps the id the slot asked for. Slots
    // count from 0, which makes B slot 1.
    EXPECT_EQ(b.edges[1].link, edge::state::no_parent);
    EXPECT_EQ(b.edges[1].parent_id, 7);
    EXPECT_EQ(b.edges[1].slot, 1);
    // The first warning is about the parent's list, yet it is placed with the child whose slot
    // names that parent.
    EXPECT_TRUE(b.nodes[0].warnings.empty());
    EXPECT_EQ(b.nodes[1].warnings.size(), 3u) << "every warning of the file lies in the child";
    EXPECT_TRUE(b.cycles.empty());

    const tendrel::rig::rig_model l = tendrel::rig::build_rig(tendrel::run::load_scene(at("loop.json")));
    // R hangs below the loop without driving anything in it, so it adds the third edge but is not
    // part of the cycle.
    ASSERT_EQ(l.cycles.size(), 1u);
    EXPECT_EQ(l.cycle_text(l.cycles[0]), "P (1) -> Q (2) -> P (1)");
    EXPECT_EQ(l.edges.size(), 3u);
}

// Each loop of linked joints is named once; links only one end knows of
// close no loop (the plug-in walks from the parents' lists).
TEST_F(Workbench, RigModelNamesEachCycleOnce) {
    // Joint k: parents and child list; names "Jk".
    auto scene = [](const std::vector<std::pair<std::vector<int>, std::vector<int>>>& joints) {
        // Builds the scene as text. Joint k uses k as its number, its child tag and its parent
        // tag, so the lists in the cases can name joints by their place, counted from 1.
        std::string shapes;
        for (size_t i = 0; i < joints.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            std::string parents, children;
            for (int p : joints[i].first) parents += (parents.empty() ? "" : ",") + std::to_string(p);
            for (int c : joints[i].second) children += (children.empty() ? "" : ",") + std::to_string(c);
            shapes += std::string(i ? "," : "") + "{\"name\": \"J" + std::to_string(k) + "\", \"number\": " +
                      std::to_string(k) + ", \"link\": {\"child\": " + std::to_string(k) + ", \"parents\": [" +
                      parents + "], \"parent\": " + std::to_string(k) + ", \"children\": [" + children + "]}}";
        }
        // Parsed straight from the text, so these cases need no files.
        return tendrel::run::parse_scene("{\"shapes\": [" + shapes + "]}");
    };
    // In the last case J1 and J2 name each other as parents, but only J1 lists the other as its
    // child. The link from J1 to J2 holds, the one back does not, and no ring closes.
    const struct {
        const char* what;
        std::vector<std::pair<std::vector<int>, std::vector<int>>> joints;
        std::vector<std::string> cycles;
    } cases[] = {
        {"a joint its own parent", {{{1}, {1}}}, {"J1 (1) -> J1 (1)"}},
        {"three in a ring", {{{3}, {2}}, {{1}, {3}}, {{2}, {1}}}, {"J1 (1) -> J2 (2) -> J3 (3) -> J1 (1)"}},
        {"two rings", {{{2}, {2}}, {{1}, {1}}, {{4}, {4}}, {{3}, {3}}},
         {"J1 (1) -> J2 (2) -> J1 (1)", "J3 (3) -> J4 (4) -> J3 (3)"}},
        {"a chain", {{{}, {2}}, {{1}, {3}}, {{2}, {}}}, {}},
        {"a ring one list does not close", {{{2}, {2}}, {{1}, {}}}, {}},
    };
    for (const auto& c : cases) {
        const tendrel::rig::rig_model m = tendrel::rig::build_rig(scene(c.joints));
        std::vector<std::string> named;
        for (const auto& cycle : m.cycles) named.push_back(m.cycle_text(cycle));
        // Comparing whole lists also catches a ring named twice, as once from each of its joints,
        // or rings in another order.
        EXPECT_EQ(named, c.cycles) << c.what;
    }
}

TEST_F(Workbench, GraphDrawsWhoDrivesWhom) {
    // "--dot -" writes to standard output. Broken links and loops are drawn and reported on
    // standard error with status 0; status 2 is left for input that cannot be used. Naming the
    // scene itself as the output is refused, since writing there would destroy it.
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> in_out;  // each in standard output
        std::string err;
    } cases[] = {
        {{"graph", "DIR/chain.json", "--dot", "-"}, 0,
         {"j1 [label=\"Shoulder\\n1\"]", "j2 [label=\"Elbow\\n2\\nA*0.8\\nmin 0 held, max 90 held\"]",
          "j1 -> j2 [label=\"A\"]", "j2 -> j3 [label=\"A\"]", "j1 -> j3 [label=\"B\"]"},
         ""},
        {{"graph", "DIR/broken.json", "--dot", "-"}, 0,
         {"j1 -> j2 [label=\"A: not in the child list\", style=dashed",
          "missing7 [label=\"no parent 7\", style=dashed", "missing7 -> j2 [label=\"B\", style=dashed"},
         "~tendrel graph: DIR/broken.json: warning: "},
        {{"graph", "DIR/loop.json", "--dot", "-"}, 0, {"subgraph cluster_cycle1", "j2 -> j3 [label=\"A\"]"},
         "cycle: P (1) -> Q (2) -> P (1)\n"},
        // A build without Graphviz asks for --dot alone.
        {{"graph", "DIR/chain.json"}, 2, {}, "~tendrel graph: --dot "},
        {{"graph", "DIR/bad.json", "--dot", "-"}, 2, {}, "~tendrel graph: DIR/bad.json: line 1"},
        {{"graph", "DIR/chain.json", "--dot="}, 2, {}, "~tendrel graph: --dot needs a file name\n"},
        {{"graph", "DIR/chain.json", "--dot", "DIR/chain.json"}, 2, {},
         "tendrel graph: --dot DIR/chain.json: is the scene file itself\n"},
        {{"graph", "DIR/chain.json", "DIR/loop.json", "--dot", "-"}, 2, {},
         "~tendrel graph: one scene file only"},
    };
    for (const auto& c : cases) {
        const outcome r = tendrel(c.args);
        // Many rows end in the same argument, so the trace shows the whole command.
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Pieces may stand anywhere in the output, so their order and the rest of the drawing are
        // left open.
        for (const std::string& piece : c.in_out) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
        expect_text(r.err, c.err);
    }
}

TEST_F(Workbench, GraphSvgIsLaidOutByGraphviz) {
    const outcome r = tendrel({"graph", "DIR/loop.json", "--svg", "DIR/loop.svg", "--dot", "DIR/loop.dot"});
    // Only this one message means that Graphviz was left out. Any other failure with status 2 goes
    // on to the ASSERT and fails the test.
    if (r.status == 2 && r.err.rfind("tendrel graph: this build writes --dot only", 0) == 0)
        GTEST_SKIP() << "built without Graphviz";
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read("loop.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // Every node and edge label is drawn, the cycle's frame too.
    for (const char* text : {">P<", ">Q<", ">R<", ">cycle 1<", ">A<"}) EXPECT_NE(svg.find(text), std::string::npos) << text;
    // One command wrote both files, so the DOT text is checked beside the SVG it was asked for
    // with.
    EXPECT_EQ(read("loop.dot").rfind("digraph rig {", 0), 0u);
#if !defined(_WIN32)
    // The XML check is an extra: where xmllint is not installed it is passed over without a word.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        // The single quotes keep a folder name with spaces together as one argument in the shell.
        EXPECT_EQ(std::system(("xmllint --noout '" + at("loop.svg") + "'").c_str()), 0) << "well-formed XML";
    }
#endif
}

// The value `run` leaves in joint `number` after setting joint `driver` to v.
float run_value(const std::string& scene_text, int driver, float v, int number,
                const std::string& file) {
    std::string scene = scene_text;
    // The last closing brace ends the scene object, so the steps go in just before it as one more
    // member. The scene given must therefore have no steps of its own.
    scene.insert(scene.rfind('}'), ", \"steps\": [{\"set\": " + std::to_string(driver) + ", \"value\": " +
                                       tendrel::cli::shortest_float_text(v) + "}]");
    // The temporary stream closes with this statement, so the file is complete before the run
    // reads it.
    std::ofstream(file) << scene;
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", file}, out, err), 0) << err.str();
    // The newline ties the match to the start of a line, and the space after the number keeps
    // joint 1 from matching joint 10.
    const std::string line = "\njoint " + std::to_string(number) + " ";
    const size_t at = out.str().find(line);
    EXPECT_NE(at, std::string::npos) << out.str();
    // 6 is the length of "value=". stof stops at the first character that is not part of the
    // number, so the rest of the output does no harm.
    return std::stof(out.str().substr(out.str().find("value=", at) + 6));
}

// Splits at each comma and knows nothing of quotes, which is enough for the names used here. An
// empty field at the end of a line is dropped.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) rows.back().push_back(f);
    }
    return rows;
}

TEST_F(Workbench, SweepAgreesWithRunValueByValue) {
    // Nine values from -40 to 160 lie 25 apart: eight gaps over a span of 200.
    const outcome r = tendrel({"sweep", "DIR/chain.json", "--joint", "1", "--from", "-40", "--to", "160", "--steps", "9"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 10u);
    // The driver comes first, then the joints it moves. The header has the shapes' full names,
    // tags included, unlike the rig model's short ones.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Shoulder[parent] 2 3", "Elbow[child] 2[parent] 3", "Wrist[child] 3"}));
    EXPECT_EQ(rows[1][0], "-40");
    EXPECT_EQ(rows[9][0], "160");
    for (size_t i = 1; i < rows.size(); ++i) {
        const float v = std::stof(rows[i][0]);
        SCOPED_TRACE(rows[i][0]);
        // Compared exactly, not within a tolerance: sweep and run must print the same number for
        // the same driver value.
        EXPECT_EQ(std::stof(rows[i][1]), run_value(chain, 1, v, 2, at("one.json")));
        EXPECT_EQ(std::stof(rows[i][2]), run_value(chain, 1, v, 3, at("one.json")));
    }
    // The elbow is held at its limits, so the sweep shows them.
    EXPECT_EQ(rows[1][1], "0");
    // At 160 the formula A*0.8 gives 128, which the elbow's limit holds at 90. At -40 it gives
    // -32, held at 0.
    EXPECT_EQ(rows[9][1], "90");
}

TEST_F(Workbench, SweepWritesItsFilesAndRefusesBadInput) {
    // With no --steps given, the default count applies. Both outputs go to files, so nothing is
    // left for standard output.
    const outcome written = tendrel({"sweep", "DIR/chain.json", "--joint", "1", "--from", "0", "--to", "100", "--csv",
                                     "DIR/s.csv", "--svg", "DIR/s.svg"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(csv_rows(read("s.csv")).size(), 102u) << "101 values by default, and the header";
    const std::string svg = read("s.svg");
    EXPECT_NE(svg.find(">Shoulder[parent] 2 3</text>"), std::string::npos) << "the driver names the x axis";
    // A chart over time would call its x axis "frame"; this one runs over the driver's values.
    EXPECT_EQ(svg.find(">frame</text>"), std::string::npos);

    // Expected texts without "~" are the whole message; those with it may be followed by more. One
    // value is too few for --steps, and a folder that does not exist is not created for the
    // output.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"sweep", "DIR/chain.json", "--joint", "9", "--from", "0", "--to", "1"}, 2,
         "tendrel sweep: DIR/chain.json: no joint numbered 9\n"},
        {{"sweep", "DIR/chain.json", "--joint", "1", "--from", "0"}, 2, "~tendrel sweep: --joint, --from and --to are needed\n"},
        {{"sweep", "DIR/chain.json", "--joint", "1", "--from", "0", "--to", "1", "--steps", "1"}, 2,
         "~tendrel sweep: --steps must be 2 to 1000000, not 1\n"},
        {{"sweep", "DIR/chain.json", "--joint", "x", "--from", "0", "--to", "1"}, 2,
         "~tendrel sweep: not a number of the right kind: --joint"},
        {{"sweep", "DIR/bad.json", "--joint", "1", "--from", "0", "--to", "1"}, 2, "~tendrel sweep: DIR/bad.json: line 1"},
        {{"sweep", "DIR/chain.json", "--joint", "1", "--from", "0", "--to", "1", "--csv", "DIR/no/such/s.csv"}, 2,
         "tendrel sweep: --csv DIR/no/such/s.csv: cannot be written (No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        const outcome r = tendrel(c.args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(r.status, c.status);
        expect_text(r.err, c.err);
    }
}

// The formula's value over a slot equals what `run` shows as the child's
// result ("f=") for the same parent value.
TEST_F(Workbench, EvalSweepAgreesWithRun) {
    // The range gives nine values from -40 to 160, and the header makes ten rows.
    const outcome r = tendrel({"eval", "--sweep", "A=-40:160:25", "A*1.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"A", "value"}));
    // The show_result flag makes run print the "f=" that is read below. The limits are part of the
    // test: at 160 the formula gives 240, well above 120, so the two agree only if "f=" is the
    // value before the limits.
    const char arm[] = R"x({"shapes": [
      {"name": "UpperArm[parent] 102", "number": 101, "link": {"parent": 101, "children": [102]}},
      {"name": "Forearm[child] 102", "number": 102, "motion": {"min": 0, "max": 120},
       "link": {"child": 102, "parents": [101], "formula": "A*1.5",
                "flags": ["active", "max_limited", "min_limited", "show_result"]}}]})x";
    for (size_t i = 1; i < rows.size(); ++i) {
        std::string scene = arm;
        scene.insert(scene.rfind('}'), ", \"steps\": [{\"set\": 101, \"value\": " + rows[i][0] + "}]");
        std::ofstream(dir / "arm.json") << scene;
        const outcome run = tendrel({"run", "DIR/arm.json"});
        const size_t f = run.out.find(" : f= ");
        // 6 is the length of " : f= ", so the number starts right behind it.
        ASSERT_NE(f, std::string::npos) << run.out;
        EXPECT_EQ(std::stof(rows[i][1]), std::stof(run.out.substr(f + 6))) << rows[i][0];
    }
}

TEST_F(Workbench, EvalSweepTable) {
    // A range may run downwards if its step does too: A=2:-2:-2 visits 2, 0 and -2, and with B at
    // 1 gives 3, 1 and -1. A division by zero puts 0 in its row, the sweep goes on, and the status
    // is 1. A step of 0, or one that points away from the end, is refused.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--sweep", "B=0:1:0.25", "B*4"}, 0, "B,value\n0,0\n0.25,1\n0.5,2\n0.75,3\n1,4\n", ""},
        {{"--sweep", "A=2:-2:-2", "--B=1", "A+B"}, 0, "A,value\n2,3\n0,1\n-2,-1\n", ""},
        {{"--sweep", "A=0:2:1", "1/A"}, 1, "A,value\n0,0\n1,1\n2,0.5\n", "~Division by 0 in calculation of Tendrel.\n"},
        {{"--sweep", "A=0:1:-1", "A"}, 2, "", "~tendrel eval: --sweep: a step of -1 does not lead from 0 to 1\n"},
        {{"--sweep", "A=0:1:0", "A"}, 2, "", "~tendrel eval: --sweep: a step of 0 does not lead from 0 to 1\n"},
        {{"--sweep", "F=0:1", "A"}, 2, "",
         "~tendrel eval: --sweep needs SLOT=FROM:TO[:STEP] (such as A=0:90:15), not F=0:1\n"},
        {{"--sweep", "A=0:x", "A"}, 2, "", "~tendrel eval: --sweep needs SLOT=FROM:TO[:STEP]"},
        {{"--sweep", "A=0:1:1:1", "A"}, 2, "", "~tendrel eval: --sweep needs SLOT=FROM:TO[:STEP]"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "eval");
        const outcome r = tendrel(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(r.status, c.status);
        // For refused arguments only the status and the message are checked.
        if (c.status != 2) {
            EXPECT_EQ(r.out, c.out);
        }
        expect_text(r.err, c.err);
    }
    // Without a step, 101 values from end to end.
    const outcome r = tendrel({"eval", "--sweep", "A=0:1", "A"});
    const auto rows = csv_rows(r.out);
    // The 101 values are 100 gaps of 0.01, with the header before them. Row 2 is thus the second
    // value, and row 101 the last, which must be exactly 1.
    ASSERT_EQ(rows.size(), 102u);
    EXPECT_EQ(rows[2][0], "0.01");
    EXPECT_EQ(rows[101][0], "1");
}

// At a frame, parents with key points take their keyed value, and the output
// gives the child's value before and after its limits.
TEST_F(Workbench, EvalAtAFrameOfTheScene) {
    // The upper arm goes from 0 to 100 over frames 0 to 10. Frame 5 gives 50 and so 75; frame 10
    // gives 100 and so 150, held at 120. Outside its keys it keeps the nearest one: frame 40
    // counts as 10, and frame -3 as 0. In the last row "--" ends the options and a formula
    // replaces the child's own.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--child", "102", "--time=5"}, "= 75\nafter the limits = 75\n"},
        {{"--child", "102", "--time=10"}, "= 150\nafter the limits = 120\n"},
        {{"--child", "102", "--time=40"}, "= 150\nafter the limits = 120\n"},
        {{"--child", "102", "--time=-3"}, "= 0\nafter the limits = 0\n"},
        // A limit the flags do not hold widens.
        {{"--child", "103", "--time=10"}, "= 150\nafter the limits = 150\n"},
        // A value given wins over the key points.
        {{"--child", "102", "--time=10", "--A=20"}, "= 30\nafter the limits = 30\n"},
        {{"--child", "102", "--time=10", "--", "A*(0-1)"}, "= -100\nafter the limits = 0\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Puts the shared start of the command before each row's arguments; the DIR/ in it is
        // filled in by tendrel().
        args.insert(args.begin(), {"eval", "--scene", "DIR/keyed.json"});
        const outcome r = tendrel(args);
        SCOPED_TRACE(c.args[2]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

} // namespace
