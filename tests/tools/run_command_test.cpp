// `tendrel run` end to end, in-process: scene files through the plug-in
// library loaded by its exports, the transcript, the saved scene, the plots
// and every way a run refuses its input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "links/codec.h"
#include "tests/support/scratch_dir.h"
#include "tools/cli.h"
#include "tools/run/run.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {
namespace {

namespace fs = std::filesystem;

// What one in-process run leaves behind. The two streams are kept apart so that a test can require
// an empty err on success, or an exact transcript in out next to an error message in err.
struct result {
    int status;
    std::string out, err;
};

// GoogleTest builds a new fixture object for each test, so dir is made and removed around every
// test body and no scene or output file passes from one test to another. TearDown also runs after
// a failed ASSERT, which only leaves the body early.
class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tendrel::test::make_scratch_dir("tendrel_run_");
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so a file that cannot be deleted does not turn a passing test into a failing
        // one.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Only joins the names and creates nothing, so it serves for output targets and for checks
    // that a file does not exist.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The stream is a temporary that dies at the end of its statement, which flushes and closes
    // the file before the path is returned. An existing file of that name is replaced, so loops
    // can reuse one name. Binary mode keeps the text byte for byte.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // Takes a full path, unlike write, which takes a bare name. A file that cannot be opened gives
    // an empty string rather than an error, so a caller that edits the text must check for that
    // first.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Puts the subcommand in front, so callers pass only what follows "run" on a command line. The
    // streams are local, so two runs in one test never mix their output.
    static result run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        std::vector<std::string> command{"run"};
        command.insert(command.end(), args.begin(), args.end());
        int status = cli::tendrel_main(command, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path dir;
};

// Arm drives Hand (A*2, result shown); Clock follows the time (T*2); Box is
// no part. The host keeps the preferences with "Use beta functions" ticked.
const char* const linked_scene = R"({
  "host": { "preferences": { "use_beta_functions": true, "optimize_calculation": false } },
  "shapes": [
    { "name": "Arm[parent] 102", "number": 101,
      "streams": { "0x40000010": "66000000", "0x40000011": "65000000" },
      "children": [
        { "name": "Hand[child] 102", "number": 102,
          "streams": { "0x40000012": "66000000",
                       "0x40000013": "47000000 65000000 00000000 00000000 00000000 00000000 03000000 412a32" } } ] },
    { "name": "Box", "number": 103, "type": 1, "kind": 0 },
    { "name": "Clock[child] 104", "number": 104,
      "streams": { "0x40000012": "68000000",
                   "0x40000013": "47000000 00000000 00000000 00000000 00000000 00000000 03000000 542a32" } }
  ],
  "steps": STEPS
})";

// The search is case-sensitive, so it passes over the "steps" key and finds the placeholder after
// it. The work is done on a copy, and linked_scene itself stays unchanged.
std::string with_steps(const std::string& steps) {
    std::string text = linked_scene;
    return text.replace(text.find("STEPS"), 5, steps);
}

TEST_F(RunCommand, EveryStepKindThroughTheExports) {
    // Shapes are numbered up to 104, and the copy made by step 7 is expected as 105. Box is
    // renamed and then deleted, so it must be missing from the final joint lines. The two set
    // steps show the result line before and after the copy: 10*2 = 20 from one hand, then 3*2 = 6
    // from both.
    std::string scene = write("steps.json", with_steps(R"([
    { "set": 101, "value": 10 },
    { "time": 15 },
    { "play": [29, 30] },
    { "invoke": 102, "answers": [{ "dialog": "cancel" }] },
    { "invoke": 101, "answers": [{ "dialog": "ok", "items": { "2": 1 } }] },
    { "select": 103 },
    { "copy": [102] },
    { "rename": 103, "name": "Kiste" },
    { "delete": 103 },
    { "preferences": true, "answers": [{ "dialog": "ok", "items": { "1": true } }] },
    { "start_up": true },
    { "set": 101, "value": 3 },
    { "drag": 101, "value": 4 }
  ])"));
    result r = run({scene, "--save", path("saved.json")});
    // Checked before the status, and without stopping, so that a failing run shows its error text
    // before the next line ends the test.
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    // The copy of Hand (105) is linked to Arm as well; the drag with "Use
    // beta functions" (restored by start_up from the host's values) moves
    // both hands without result lines; Clock is T*2 at frame 30.
    EXPECT_EQ(r.out,
              "step 1: {\"set\":101,\"value\":10}\n"
              "message: Hand[child] 102 : f= 20.000000\n"
              "step 2: {\"time\":15}\n"
              "step 3: {\"play\":[29,30]}\n"
              "step 4: {\"invoke\":102,\"answers\":[{\"dialog\":\"cancel\"}]}\n"
              "dialog: Tendrel [child] info. -> cancel\n"
              "step 5: {\"invoke\":101,\"answers\":[{\"dialog\":\"ok\",\"items\":{\"2\":1}}]}\n"
              "dialog: Tendrel [parent] info. -> ok\n"
              "active: Hand[child] 102\n"
              "step 6: {\"select\":103}\n"
              "step 7: {\"copy\":[102]}\n"
              "step 8: {\"rename\":103,\"name\":\"Kiste\"}\n"
              "step 9: {\"delete\":103}\n"
              "step 10: {\"preferences\":true,\"answers\":[{\"dialog\":\"ok\",\"items\":{\"1\":true}}]}\n"
              "dialog: Tendrel ver.2.1.1 -> ok\n"
              "step 11: {\"start_up\":true}\n"
              "step 12: {\"set\":101,\"value\":3}\n"
              "message: Hand[child] 102 : f= 6.000000\n"
              "message: Hand[child] 105 : f= 6.000000\n"
              "step 13: {\"drag\":101,\"value\":4}\n"
              "joint 101 \"Arm[parent] 102 105\" value=4 min=-180 max=180 keys=\n"
              "joint 102 \"Hand[child] 102\" value=8 min=-180 max=180 keys=\n"
              "joint 105 \"Hand[child] 105\" value=8 min=-180 max=180 keys=\n"
              "joint 104 \"Clock[child] 104\" value=2 min=-180 max=180 keys=\n");

    // The saved file is read back through the loader instead of being compared as text, so its
    // layout may change without breaking the test.
    scene_description saved = load_scene(path("saved.json"));
    // Step 2 set the time to 15 and step 3 played on to frame 30; no later step moves it.
    EXPECT_EQ(saved.host.time, 30.f);
    EXPECT_EQ(saved.host.preferences, std::make_pair(true, true)) << "the values the host keeps after the dialog";
    // These are top-level shapes: Arm and Clock remain, while Hand and its copy sit under Arm.
    // Both size checks are ASSERTs because the lines below index into the vectors.
    ASSERT_EQ(saved.shapes.size(), 2u) << "Box is gone";
    ASSERT_EQ(saved.shapes[0].children.size(), 2u) << "the copy is the last sibling of its original";
    const shape_description& copy = saved.shapes[0].children[1];
    EXPECT_EQ(copy.number, 105);
    // The copy must carry its own number, 105, and the parent's list must name both children with
    // the original first. If only one side were updated, the link would be broken in the saved
    // file.
    EXPECT_EQ(copy.streams.at(child_tag_id), encode_link_id(105));
    EXPECT_EQ(saved.shapes[0].streams.at(child_list_id), encode_child_list({102, 105}));
}

// A link made through the dialogs and the browser is in the saved file, and
// the file drives the joints when it is run again.
TEST_F(RunCommand, LinksPersistThroughTheSavedFile) {
    // Answers are used in the order the plug-in asks: the first accepts Rod as a child, the second
    // fills in the dialog with the formula, the third confirms the next prompt. Only then does the
    // select step name Crank as parent A, so the link needs both steps in this order.
    std::string scene = write("link.json", R"({"shapes": [{"name": "Crank", "number": 1}, {"name": "Rod", "number": 2}],
      "steps": [
        {"invoke": 2, "answers": ["ok", {"dialog": "ok", "items": {"3": 1, "15": "A*0.5+1", "16": true}}, "ok"]},
        {"select": 1}]})");
    result first = run({scene, "--save", path("linked.json")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("notice:  [parent] A = \"Crank[parent] 2\"\n"), std::string::npos) << first.out;

    std::string saved = read(path("linked.json"));
    // Guards the edit below: with an empty string rfind finds no brace, and insert would throw at
    // that position.
    ASSERT_FALSE(saved.empty());
    // The saved file is the user's scene: add steps and run it again.
    saved.insert(saved.rfind('}'), R"(, "steps": [{"set": 1, "value": 40}])");
    // Goes to a new file, so the second run has nothing but the saved text to restore the link
    // from. Setting Crank to 40 must give 40*0.5+1 = 21 on Rod.
    result second = run({write("again.json", saved)});
    EXPECT_EQ(second.err, "");
    ASSERT_EQ(second.status, 0);
    // Cuts the transcript at the first "joint ", leaving the step and its message without the
    // closing list of joint values.
    EXPECT_EQ(second.out.substr(0, second.out.find("joint ")),
              "step 1: {\"set\":1,\"value\":40}\n"
              "message: Rod[child] 2 : f= 21.000000\n");
}

// One refused run. The expected err is matched as the beginning of the error text, while out must
// match the whole transcript.
struct bad_run {
    const char* name;
    std::vector<std::string> args;  // SCENE is the written scene, OUT the --save target
    // With null the loop writes two_joints followed by the steps_for entry at the same index, so
    // scene.json exists in every case. Any other text is written as it stands.
    const char* scene;              // null: no file is written
    std::string err;                // DIR/ stands for the test's directory
    const char* out;
};

TEST_F(RunCommand, BadInputIsOneLineAndStatusTwo) {
    // Left open on purpose: the text ends in a comma, and a steps_for entry supplies the steps and
    // the closing brace. B has a different kind and stands for a shape without a joint value.
    const std::string two_joints = R"({"shapes": [{"name": "J", "number": 1}, {"name": "B", "number": 2, "kind": 1}], )";
    // The order matters, because null scenes are paired with steps_for by position. The column in
    // the "not JSON" case counts from 1: the bracket after the stray comma is character 15. An
    // unknown number is refused at load with an empty transcript, whereas a number deleted by step
    // 1 still exists at load and fails only at step 2, after step 1 has been printed.
    const bad_run cases[] = {
        {"missing file", {"DIR/none.json"}, nullptr,
         "tendrel run: DIR/none.json: cannot open the file (No such file or directory)\n", ""},
        {"not JSON", {"SCENE"}, "{\"shapes\": [1,]}", "tendrel run: SCENE: line 1, column 15: JSON syntax error", ""},
        {"schema", {"SCENE"}, R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0, 0]]}}]})",
         "tendrel run: SCENE: shapes[0].motion.keys[0]: expected a [time, value] pair, found 3 elements\n", ""},
        {"key points out of time order", {"SCENE"},
         R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0], [10, 100], [5, 50]]}}]})",
         "tendrel run: SCENE: shapes[0].motion.keys[2][0]: key point times must increase, found 5 after 10\n", ""},
        {"unknown number", {"SCENE", "--save", "OUT"}, nullptr,
         "tendrel run: SCENE: steps[1].invoke (step 2): no shape numbered 9 in the scene\n", ""},  // found at load
        {"unknown number in a list", {"SCENE"}, nullptr,
         "tendrel run: SCENE: steps[0].copy (step 1): no shape numbered 3 in the scene\n", ""},
        {"deleted number", {"SCENE"}, nullptr,
         "tendrel run: SCENE: steps[1].rename (step 2): no shape numbered 1 in the scene\n", "step 1: {\"delete\":1}\n"},
        {"no joint value", {"SCENE"}, nullptr,
         "tendrel run: SCENE: steps[0].drag (step 1): shape 2 (\"B\") has no joint value\n", ""},
        {"plot without play", {"SCENE", "--svg", "OUT"}, nullptr,
         "tendrel run: SCENE: --csv and --svg plot a \"play\" step, and the scene has none\n", ""},
        {"unknown option", {"SCENE", "--plot", "x"}, nullptr, "tendrel run: unknown option --plot\nusage:", ""},
        {"no scene", {"--save", "OUT"}, nullptr, "tendrel run: no scene file given\nusage:", ""},
        {"two scenes", {"SCENE", "SCENE"}, nullptr, "tendrel run: one scene file only", ""},
        {"save without a name", {"SCENE", "--save"}, nullptr, "tendrel run: --save needs a file name\n", ""},
        {"no plug-in", {"SCENE", "--plugin", "DIR/none.so"}, nullptr, "tendrel run: cannot load plug-in", ""},
        {"a dialog answer of the wrong type", {"SCENE", "--save", "OUT"},
         R"({"shapes": [{"name": "J", "number": 1}],
             "steps": [{"invoke": 1, "answers": ["ok", {"dialog": "ok", "items": {"15": 3}}]}]})",
         "tendrel run: SCENE: steps[0] (step 1): answer for item 15 of dialog \"Tendrel [child] info.\": wrong value "
         "type for a text field\n",
         "step 1: {\"invoke\":1,\"answers\":[\"ok\",{\"dialog\":\"ok\",\"items\":{\"15\":3}}]}\n"
         "question: This joint is not linked as [child] yet. Regist this as a [child] ? -> ok\n"
         "dialog: Tendrel [child] info. -> ok\n"},
        {"a folder as the scene", {"DIR/."}, "{}", "tendrel run: DIR/.: is a folder, not a scene file\n", ""},
        {"joints to plot without a plot", {"SCENE", "--plot-joints", "1"}, R"({"shapes": [{"name": "J", "number": 1}],
             "steps": [{"play": [0, 1]}]})",
         "tendrel run: --plot-joints chooses the joints of --csv and --svg, and neither is given\n", ""},
        {"a joint to plot twice", {"SCENE", "--csv", "OUT", "--plot-joints", "1,1"},
         R"({"shapes": [{"name": "J", "number": 1}], "steps": [{"play": [0, 1]}]})",
         "tendrel run: --plot-joints: joint 1 given twice\n", ""},
    };
    // Entry i belongs to case i. The empty ones hold the place of cases that bring their own text
    // or never read the file. There are 14 entries, so a case from the 15th on must have its own
    // scene, and a null-scene case inserted among the first 14 needs an entry at the same place.
    const std::string steps_for[] = {
        "", "", "", "",
        R"("steps": [{"set": 1, "value": 5}, {"invoke": 9}]})",
        R"("steps": [{"copy": [1, 3]}]})",
        R"("steps": [{"delete": 1}, {"rename": 1, "name": "X"}]})",
        R"("steps": [{"drag": 2, "value": 1}]})",
        R"("steps": [{"time": 1}]})",
        R"("steps": []})", R"("steps": []})", R"("steps": []})", R"("steps": []})", R"("steps": []})",
    };
    size_t i = 0;
    for (const bad_run& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scene = write("scene.json", c.scene ? std::string(c.scene) : two_joints + steps_for[i]);
        ++i;
        // Clears what an earlier case may have left, so the check at the end of the loop speaks of
        // this run alone. Removing a file that is not there is no error.
        fs::remove(path("out.json"));
        std::vector<std::string> args;
        // Fills in the placeholders in arguments and in expected text alike, so both name the same
        // paths. Each search restarts at the front of the string until nothing is found, so a
        // replacement must not contain its own placeholder; the lower-case scene.json does not
        // match SCENE.
        auto expand = [&](std::string s) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"SCENE", scene}, {"OUT", path("out.json")},
                                    {"DIR/", dir.string() + "/"}})
                for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
            return s;
        };
        for (const std::string& a : c.args) args.push_back(expand(a));
        result r = run(args);
        EXPECT_EQ(r.status, 2);
        // rfind with position 0 can match only at the start, so this is a prefix test. It lets a
        // case leave out the tail of a message, such as the loader's own wording or the usage
        // text.
        EXPECT_EQ(r.err.rfind(expand(c.err), 0), 0u) << r.err;
        // One line for a plain error, two when a usage line follows it. Together with the prefix
        // test, an expected text that ends in a newline therefore fixes the whole error output.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.err.find("usage:") == std::string::npos ? 1 : 2)
            << r.err;
        // Refusals found before the first step leave this empty. One found during a step leaves
        // the transcript up to that point, as in the wrong-type answer, where the question and the
        // dialog are already printed.
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(fs::exists(path("out.json"))) << "nothing is half-written";
    }
}

// The script must fit what the plug-in asks: never a guess.
TEST_F(RunCommand, ScriptThatDoesNotFitStopsTheRun) {
    // Four ways to misfit: no answer, one too many, a dialog answer for a question and a question
    // answer for a dialog. In the second, "cancel" ends the exchange at the first question, so the
    // "ok" behind it is the one left over.
    const struct {
        const char* steps;
        const char* err;
    } cases[] = {
        {R"([{"invoke": 2}])",
         "tendrel run: SCENE: steps[0] (step 1): question \"This joint is not linked as [child] yet. Regist this as a [child] ?\" asked "
         "with no scripted answer (cancelled)\n"},
        {R"([{"set": 1, "value": 3}, {"invoke": 2, "answers": ["cancel", "ok"]}])",
         "tendrel run: SCENE: steps[1] (step 2): 1 scripted answer left over (the plug-in asked less than the script answers)\n"},
        {R"([{"invoke": 2, "answers": [{"dialog": "ok"}]}])",
         "tendrel run: SCENE: steps[0] (step 1): question \"This joint is not linked as [child] yet. Regist this as a [child] ?\" asked "
         "where a dialog answer was scripted (cancelled)\n"},
        {R"([{"invoke": 2, "answers": ["ok", "ok"]}])",
         "tendrel run: SCENE: steps[0] (step 1): dialog \"Tendrel [child] info.\" shown where a question answer was scripted "
         "(cancelled)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        std::string scene = write("scene.json", std::string(R"({"shapes": [{"name": "A", "number": 1}, {"name": "B", "number": 2}], "steps": )") +
                                                    c.steps + "}");
        result r = run({scene, "--save", path("out.json")});
        // Status 1 marks a script that does not fit the plug-in's questions, as against 2 for
        // refused input. An answer that fits the dialog but has the wrong value type still counts
        // as refused input.
        EXPECT_EQ(r.status, 1);
        std::string expected = c.err;
        expected.replace(expected.find("SCENE"), 5, scene);
        EXPECT_EQ(r.err, expected);
        // The leading newline ties the match to the start of a line; the question text also
        // contains "joint" and must not count.
        EXPECT_EQ(r.out.find("\njoint "), std::string::npos) << "no final joint lines after a stop";
        EXPECT_FALSE(fs::exists(path("out.json")));
    }
}

TEST_F(RunCommand, PlotsTheJointsThatChanged) {
    // Arm moves by its keys and drives Hand <Hand>; Still has a key but keeps its value.
    std::string scene = write("plot.json", R"({"shapes": [
      {"name": "Arm[parent] 102", "number": 101, "motion": {"keys": [[0, 0], [2, 1]]},
       "streams": {"0x40000010": "66000000", "0x40000011": "65000000"}},
      {"name": "<Hand>, \"right\"", "number": 102,
       "streams": {"0x40000012": "66000000", "0x40000013": "07000000 65000000 00000000 00000000 00000000 00000000 05000000 412a302e 31"}},
      {"name": "Still", "number": 103, "motion": {"value": 7, "keys": [[0, 7]]}}],
      "steps": [{"set": 101, "value": 0.5}, {"play": [0, 2]}, {"play": [1, 0]}]})");
    result r = run({scene, "--csv", path("out.csv"), "--svg", path("out.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A field with a comma or quotes is wrapped in quotes and its inner quotes are doubled, while
    // Arm's plain name stays bare. Still gets no column.
    EXPECT_EQ(read(path("out.csv")),
              "frame,Arm[parent] 102,\"<Hand>, \"\"right\"\"\"\n"
              "0,0,0\n"
              "1,0.5,0.05\n"
              "2,1,0.1\n"
              "1,0.5,0.05\n"
              "0,0,0\n");
    std::string svg = read(path("out.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    // The closing tag and its newline are 7 characters; finding them at the very end shows that
    // the file was written to its end.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Counts matches that do not overlap by stepping over each one found. The text searched for
    // must not be empty, or the position would never advance.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = svg.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    };
    // Each joint gets a separate line for each play, 2*2 = 4, so the end of one play is not joined
    // to the start of the next.
    EXPECT_EQ(count("<polyline"), 4u) << "two joints, two plays";
    // The bracket before and the closing tag after the name make the match cover the element's
    // whole text, so a longer label containing the name would not count.
    EXPECT_EQ(count(">&lt;Hand&gt;, &quot;right&quot;</text>"), 1u) << "the legend names the joint, escaped";
    EXPECT_EQ(count(">Arm[parent] 102</text>"), 1u);
    EXPECT_EQ(count("Still"), 0u) << "a joint that did not change is not drawn";
    EXPECT_EQ(count(">frame</text>"), 1u);
    EXPECT_EQ(count(">value</text>"), 1u);
    // A lower bound only, so the choice of tick spacing can change without breaking the test.
    EXPECT_GE(count("text-anchor=\"end\">"), 3u) << "value ticks";
}

struct demo {
    const char* file;
    std::vector<const char*> lines;  // lines the transcript must hold
};

// The demo scenes run clean (every reference back, every answer used) and
// show what they are for.
TEST_F(RunCommand, DemoScenesRunClean) {
    // Each entry is searched for as a substring, so a line may stop early, as the baked keys of
    // Rod do after the second key. For Forearm the message shows the formula's result, 150,
    // although the joint's maximum is 120.
    const demo demos[] = {
        {"arm.json",
         {"message: Forearm[child] 102 : f= 150.000000\n",  // limited to 120
          "joint 102 \"Forearm[child] 102\" value=30 min=0 max=120 keys=0:30\n"}},
        {"wheel.json",
         {"joint 201 \"Wheel[child] 201\" value=-9.35599995 min=-45 max=45 keys=\n",
          "joint 202 \"Spin[child] 202\" value=354 min=0 max=354 keys=\n"}},  // maximum widened
        {"chain.json",
         {"active: Elbow[child] 302[parent] 303\n",
          "joint 303 \"Wrist[child] 303\" value=58.5 min=-180 max=180 keys=\n"}},
        {"link_and_bake.json",
         {"question: Select joint for \"[parent] A\" on Browser. -> ok\n",
          "notice:  [parent] A = \"Crank[parent] 402\"\n",
          "message: Rod[child] 402 : f= 30.000000\n",
          "notice: \"Crank[parent]\" lost every [child]. It returns to a nomal joint without property of [parent].\n",
          "joint 402 \"Rod\" value=90 min=-180 max=180 keys=0:0,1:3.10344815,"}},
    };
    // Counts the scene files in the folder itself, not in subfolders, so a demo added there
    // without an entry above fails the test.
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(TENDREL_EXAMPLES_DIR))
        if (entry.path().extension() == ".json") ++seen;
    EXPECT_EQ(seen, std::size(demos)) << "every demo scene is run here";
    for (const demo& d : demos) {
        SCOPED_TRACE(d.file);
        std::string scene = std::string(TENDREL_EXAMPLES_DIR) + "/" + d.file;
        // Asking for plots also requires each demo to have a play step, because --csv and --svg
        // are refused without one.
        result r = run({scene, "--save", path("saved.json"), "--csv", path("out.csv"), "--svg", path("out.svg")});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        for (const char* line : d.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        // The scene as it stands afterwards loads and runs again.
        result again = run({path("saved.json")});
        EXPECT_EQ(again.status, 0) << again.err;
        // Loads the saved scene, writes it out and parses it again. The two must agree, so saving
        // loses nothing that same_scene compares.
        EXPECT_TRUE(same_scene(load_scene(path("saved.json")), parse_scene(save_scene(load_scene(path("saved.json"))))));
    }
}

} // namespace
} // namespace tendrel::run
