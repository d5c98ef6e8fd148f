// The tendrel command line as a user meets it, in-process: every command's
// help, version and argument mistakes, `eval`'s exit status and warnings,
// and which files `run` writes or leaves alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tendrel_version.h"
#include "tools/cli.h"

namespace {

namespace fs = std::filesystem;

// Drives the command line in-process: arguments go into tendrel_main, and its status, its two
// output streams and the files it leaves are compared with what is expected. The table tests hand
// cli_case rows one by one to Cli::check, which rebuilds the scratch folder from the scenes table,
// expands DIR/, runs the command and compares. The later tests write their own scene into the same
// kind of folder and call tendrel_main directly, because they look inside an SVG, the README or
// the progress text. The folder comes from SetUp and goes in TearDown, so no test sees the files
// of another.
struct cli_case {
    const char* name;
    std::vector<std::string> args;  // DIR/ stands for the test's folder
    int status;
    std::string out;  // exact; "~" + text: standard output begins with text
    std::string err;  // exact; "~" + text: standard error begins with text
    // Naming existing.csv here also switches off check's test that the file still begins with
    // "keep me".
    std::vector<std::string> written = {};      // files in DIR after the run
    std::vector<std::string> not_written = {};  // files that must not be there
};

// A scene that plays three frames and links nothing; "bad" asks a question
// it does not answer.
const char* const scenes[][2] = {
    {"plays.json", R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0], [2, 4]]}}],
                      "steps": [{"play": [0, 2]}]})"},
    {"stops.json", R"({"shapes": [{"name": "J", "number": 1}], "steps": [{"set": 1, "value": 2}, {"invoke": 1}]})"},
    {"long.json", R"({"shapes": [{"name": "J", "number": 1}], "steps": [{"play": [0, 2000000000]}]})"},
    // Comments are allowed; the child record says 9 formula bytes and has 3.
    {"torn.json", R"({ // a hand-written scene
      "shapes": [{"name": "P", "number": 1},
                 {"name": "C[child] 2", "number": 2, /* torn: */
                  "streams": {"0x40000012": "02000000",
                              "0x40000013": "47000000 01000000 00000000 00000000 00000000 00000000 09000000 412a32"}}]})"},
    {"existing.csv", "keep me\n"},
};

// googletest builds a fresh fixture object for each TEST_F, so dir is never shared between tests,
// only between the rows of one table.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tendrel::test::make_scratch_dir("tendrel_cli_");
    }
    // The error_code overload keeps a failed clean-up from throwing and turning a passed test into
    // a failed one.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Used on arguments and on expected texts alike, so a row can quote a path inside a message.
    // With dir /tmp/t, "--csv DIR/p.csv" becomes "--csv /tmp/t/p.csv". The search starts again
    // from the front after each replacement, so it ends only if the folder's own path does not
    // contain "DIR/".
    std::string expand(std::string s) const {
        for (size_t at; (at = s.find("DIR/")) != std::string::npos;) s.replace(at, 4, dir.string() + "/");
        return s;
    }
    // Runs one row from a clean start. The checks are EXPECTs, not ASSERTs, so one bad row still
    // reports all its differences and the rows after it still run.
    void check(const cli_case& c) {
        // All rows fail at the same source lines; the trace adds the row's name to each failure
        // message.
        SCOPED_TRACE(c.name);
        // Emptying the folder per row keeps an output of an earlier row from satisfying written or
        // breaking not_written in a later one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Each stream is a temporary that closes at the end of its statement, so the scenes are
        // complete on disk before the command runs.
        for (const auto& [file, text] : scenes) std::ofstream(dir / file, std::ios::binary) << text;
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        std::ostringstream out, err;
        const int status = tendrel::cli::tendrel_main(args, out, err);
        EXPECT_EQ(status, c.status) << err.str();
        // rfind with position 0 can match only at the very start, which makes it a prefix test:
        // "~= " accepts any value eval prints. An empty expectation has no "~" and therefore
        // demands an empty stream.
        auto matches = [&](const std::string& seen, const std::string& wanted) {
            if (!wanted.empty() && wanted[0] == '~') return seen.rfind(expand(wanted.substr(1)), 0) == 0;
            return seen == expand(wanted);
        };
        EXPECT_TRUE(matches(out.str(), c.out)) << "standard output:\n" << out.str();
        EXPECT_TRUE(matches(err.str(), c.err)) << "standard error:\n" << err.str();
        for (const std::string& f : c.written) EXPECT_TRUE(fs::exists(dir / f)) << f;
        for (const std::string& f : c.not_written) EXPECT_FALSE(fs::exists(dir / f)) << f;
        // No temporary file is left behind, whatever happened.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
        // The file is read back even when a row never mentions it, so every row also proves that
        // it did not touch a bystander. If the file is gone, line stays empty and the comparison
        // below fails.
        std::ifstream kept(dir / "existing.csv");
        std::string line;
        std::getline(kept, line);
        if (std::find(c.written.begin(), c.written.end(), "existing.csv") == c.written.end()) {
            EXPECT_EQ(line, "keep me") << "a file that was not to be written is untouched";
        }
    }
    fs::path dir;
};

const std::string version = "tendrel " TENDREL_VERSION "\n";
// Only the start of eval's usage line, so a row that ends with it needs the leading "~". run_usage
// is the whole line with its newline and can be compared exactly.
const std::string eval_usage = "usage: tendrel eval [--A=V]";
const std::string run_usage =
    "usage: tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n";

// The rows hold one rule: help and version go to standard output with status 0 and an empty
// standard error; a usage mistake goes to standard error with status 2 and an empty standard
// output.
TEST_F(Cli, HelpVersionAndMistakes) {
    const cli_case cases[] = {
        {"help", {"--help"}, 0, "~Tendrel " TENDREL_VERSION ": ", ""},
        {"short help", {"-h"}, 0, "~Tendrel " TENDREL_VERSION ": ", ""},
        {"help command", {"help"}, 0, "~Tendrel " TENDREL_VERSION ": ", ""},
        {"help on run", {"help", "run"}, 0, "~play a scene file", ""},
        {"run --help", {"run", "--help"}, 0, "~play a scene file", ""},
        {"eval --help", {"eval", "--help"}, 0, "~evaluate FORMULA", ""},
        {"eval -h before a formula", {"eval", "-h", "1"}, 0, "~evaluate FORMULA", ""},
        {"components --help", {"components", "--help"}, 0, "~the plug-in's components", ""},
        {"version", {"--version"}, 0, version, ""},
        {"help on nothing", {"help", "nothing"}, 2, "", "~tendrel help: no command named nothing\nusage: tendrel components\n"},
        {"no command", {}, 2, "", "~usage: tendrel components\n"},
        {"unknown command", {"bogus"}, 2, "", "~tendrel: unknown command bogus\nusage:"},
        {"unknown option", {"--bogus"}, 2, "", "~tendrel: unknown option --bogus\nusage:"},
        {"components takes nothing", {"components", "x"}, 2, "", "~tendrel components: unexpected x\nusage: tendrel components\n"},
        {"eval without formula", {"eval"}, 2, "", "~tendrel eval: no formula"},
        {"eval, a formula with a leading minus", {"eval", "-(1+2)"}, 2, "", "~tendrel eval: no formula (one that begins with \"-\" goes after \"--\")\n" + eval_usage},
        {"eval, two formulas", {"eval", "1", "2"}, 2, "", "~tendrel eval: more than one formula: 2\n" + eval_usage},
        {"eval, unknown option", {"eval", "--F=1", "A"}, 2, "", "~tendrel eval: unknown option --F=1\n" + eval_usage},
        {"eval, not a number", {"eval", "--A=x", "A"}, 2, "", "~tendrel eval: not a number of the right kind: --A=x\n"},
        {"eval, rate not an integer", {"eval", "--rate=1.5", "rate"}, 2, "", "~tendrel eval: not a number"},
        {"eval, a flag with a value", {"eval", "--quiet=1", "1"}, 2, "", "~tendrel eval: --quiet takes no value\n"},
        {"run without scene", {"run"}, 2, "", "tendrel run: no scene file given\n" + run_usage},
        {"run, unknown option", {"run", "DIR/plays.json", "--plot", "x"}, 2, "", "tendrel run: unknown option --plot\n" + run_usage},
        {"run, --save= empty", {"run", "DIR/plays.json", "--save="}, 2, "", "tendrel run: --save needs a file name\n" + run_usage},
    };
    for (const cli_case& c : cases) check(c);
}

// A failure in the calculation gives status 1, yet its message and a value still go to standard
// output. Warnings about skipped text go to standard error and leave the status at 0. The expected
// values show what was read: "2**3" drops the second "*" and gives 2*3 = 6, and "Sin(1)" loses its
// letters and gives (1) = 1.
TEST_F(Cli, EvalExitsOneOnAFailureAndWarnsAboutWhatItSkips) {
    // Shared by the plain and the --japanese row, which must print the same text. The quiet row
    // expects only its last line, "= 0".
    const std::string division = "Division by 0 in calculation of Tendrel.\nchild\n\n= 0\n";
    const cli_case cases[] = {
        {"a value", {"eval", "--A=1.5", "--B=2", "A+B*2"}, 0, "= 5.5\n", ""},
        {"division by 0", {"eval", "1/0"}, 1, division, ""},
        {"Japanese host: the messages are English only", {"eval", "--japanese", "1/0"}, 1, division, ""},
        {"quiet: no message, still a failure", {"eval", "--quiet", "1/0"}, 1, "= 0\n", ""},
        {"nested failure", {"eval", "1+(2*(3/0))"}, 1,
         "Division by 0 in calculation of Tendrel.\nchild\n\nError in calculation of Tendrel.\n"
         "Error in calculation of Tendrel.\n= 0\n", ""},
        {"function failure, named child", {"eval", "--name=腕 1", "sqrt(0-4)"}, 1,
         "\"sqrt()\" returned invalid value.\n腕 1\n\n= 0\n", ""},
        {"log(0) is no failure", {"eval", "log(0)"}, 0, "= -inf\n", ""},
        {"empty formula", {"eval", ""}, 0, "= 1\n", "tendrel eval: warning: the formula is empty; its value is 1\n"},
        {"names are case-sensitive", {"eval", "Sin(1)"}, 0, "= 1\n",
         "tendrel eval: warning: column 1: unknown name \"Sin\": its letters are skipped "
         "(names are case-sensitive: sin)\n"},
        {"no max", {"eval", "max(1,2,3)"}, 0, "~= ",
         "tendrel eval: warning: column 1: unknown name \"max\": \"x\" in it read, the rest skipped "
         "(docs/formulas.md lists the names)\n"
         "tendrel eval: warning: column 6: \",2,3\" after the number 1 is part of it and ignored\n"},
        {"no ** operator", {"eval", "2**3"}, 0, "= 6\n",
         "tendrel eval: warning: column 3: \"*\" follows \"*\" with no operand between them: the \"*\" is ignored: "
         "write 2^3\n"},
        {"skipped bytes", {"eval", "1+#2"}, 0, "= 3\n",
         "tendrel eval: warning: column 3: \"#\" skipped\n"},
        {"after \"--\" a formula may look like an option", {"eval", "--A=1", "--", "--A=5"}, 0, "= -5\n",
         "tendrel eval: warning: column 1: \"--\" reads as \"-\": signs do not combine, the last one wins: "
         "write A\n"
         "tendrel eval: warning: column 4: \"=\" skipped\n"},
        {"a name inside a longer word", {"eval", "asqrt(4)"}, 0, "= 2\n",
         "tendrel eval: warning: column 1: unknown name \"asqrt\": \"sqrt\" in it read, the rest skipped "
         "(docs/formulas.md lists the names)\n"},
        {"code page 932: the second byte of \"／\" is \"^\"", {"eval", "2／3"}, 0, "= 8\n",
         "tendrel eval: warning: column 2: the second byte of \"／\" reads as \"^\": write \"/\"\n"},
        {"what the language has raises nothing",
         {"eval", "--A=1", "sqrt(Axg*Axg + Ayl*Ayl) + sin(T*2*pi)*rate - Xg + log10(100) - 2^(-1) + 1.5e3"}, 0, "~= ", ""},
    };
    for (const cli_case& c : cases) check(c);
}

// Status 2 with empty standard output shows that a run was refused before its first step; status 1
// shows that it began and then stopped, with the transcript up to that point. In the unwritable
// row s.json must be absent although its own path is good, because the bad --csv has to be found
// before anything is saved.
TEST_F(Cli, RunChecksEveryOutputBeforeItPlays) {
    const cli_case cases[] = {
        {"writes every output", {"run", "DIR/plays.json", "--save", "DIR/s.json", "--csv", "DIR/p.csv", "--svg", "DIR/p.svg"},
         0, "~step 1: {\"play\":[0,2]}\n", "", {"s.json", "p.csv", "p.svg"}},
        {"replaces an existing file", {"run", "DIR/plays.json", "--csv", "DIR/existing.csv"}, 0, "~step 1:", "",
         {"existing.csv"}},
        {"save onto the scene", {"run", "DIR/plays.json", "--save", "DIR/plays.json"}, 2, "",
         "tendrel run: --save DIR/plays.json: is the scene file itself (a saved scene has no steps); save to another "
         "file\n"},
        {"save onto the scene by another path", {"run", "DIR/plays.json", "--save", "DIR/./plays.json"}, 2, "",
         "~tendrel run: --save DIR/./plays.json: is the scene file itself"},
        {"two outputs, one file", {"run", "DIR/plays.json", "--csv", "DIR/p.out", "--svg", "DIR/p.out"}, 2, "",
         "tendrel run: --svg DIR/p.out: is also the file of --csv\n", {}, {"p.out"}},
        {"an unwritable output stops all before the run", {"run", "DIR/plays.json", "--save", "DIR/s.json", "--csv",
                                                           "DIR/no/such/folder/p.csv"},
         2, "", "tendrel run: --csv DIR/no/such/folder/p.csv: cannot be written (No such file or directory)\n", {},
         {"s.json"}},
        {"an output that is a folder", {"run", "DIR/plays.json", "--svg", "DIR/"}, 2, "",
         "tendrel run: --svg DIR/: is a folder\n"},
        {"a stop names file, step and question", {"run", "DIR/stops.json", "--save", "DIR/s.json"}, 1,
         "step 1: {\"set\":1,\"value\":2}\nstep 2: {\"invoke\":1}\n"
         "question: This joint is not linked as [child] yet. Regist this as a [child] ? -> cancel\n",
         "tendrel run: DIR/stops.json: steps[1] (step 2): question \"This joint is not linked as [child] yet. "
         "Regist this as a [child] ?\" asked with no scripted answer (cancelled)\n",
         {}, {"s.json"}},
        {"an absurd play", {"run", "DIR/long.json"}, 2, "",
         "tendrel run: DIR/long.json: steps[0].play: [0, 2000000000] covers 2000000001 frames; a play covers at most "
         "1000000\n"},
        {"comments load; a torn record is a warning", {"run", "DIR/torn.json"}, 0, "~joint 1 \"P\"",
         "tendrel run: DIR/torn.json: warning: shapes[1].streams.0x40000013: child record says its formula has 9 "
         "bytes, and 3 bytes follow\n"},
    };
    for (const cli_case& c : cases) check(c);
}

} // namespace

namespace {

// Twelve joints, more than the palette has colours, each moving by its key
// points: one curve and one legend entry each, every style distinct, and a
// picture that XML and SVG tools read.
TEST_F(Cli, PlotOfManyJointsIsWellFormedAndTellsThemApart) {
    // Joint i runs from 0 at frame 0 to i*8 at frame 4, so the twelve curves differ and the
    // highest, 96, stays under the max of 100. The comma goes before every entry but the first, as
    // JSON allows no trailing one.
    std::string shapes;
    for (int i = 1; i <= 12; ++i)
        shapes += std::string(i > 1 ? "," : "") + R"({"name": "Joint with a rather long name )" + std::to_string(i) +
                  R"(", "number": )" + std::to_string(i) + R"(, "motion": {"min": 0, "max": 100, "keys": [[0, 0], [4, )" +
                  std::to_string(i * 8) + "]]}}";
    const fs::path scene = dir / "many.json";
    std::ofstream(scene) << R"({"shapes": [)" << shapes << R"(], "steps": [{"play": [0, 4]}]})";
    const fs::path svg = dir / "many.svg";
    std::ostringstream out, err;
    ASSERT_EQ(tendrel::cli::tendrel_main({"run", scene.string(), "--svg", svg.string()}, out, err), 0) << err.str();
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    const std::string picture = text.str();
    // Counts matches that do not overlap by stepping over each one found. The text sought must not
    // be empty, or the position would never advance.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = picture.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    };
    EXPECT_EQ(count("<polyline class=\"curve\""), 12u);
    EXPECT_EQ(count("<g class=\"legend\">"), 12u);
    EXPECT_EQ(count("<path class=\"key\""), 24u) << "two key points each";
    EXPECT_EQ(count("<line class=\"limit\""), 0u) << "no joint here is a child whose flags hold its limits";
    // Every legend entry's style (colour and dashes) is its own.
    std::set<std::string> styles;
    // Cuts the text from "stroke=" up to " stroke-width", so the colour and whatever attributes
    // stand between the two form one key. Two entries with the same style would collapse in the
    // set and leave fewer than 12. The cut depends on the order in which the SVG writes these
    // attributes.
    for (size_t at = 0; (at = picture.find("<g class=\"legend\"><line", at)) != std::string::npos; ++at) {
        size_t stroke = picture.find("stroke=", at);
        styles.insert(picture.substr(stroke, picture.find(" stroke-width", stroke) - stroke));
    }
    EXPECT_EQ(styles.size(), 12u);
    // The legend fits: the picture is wider than the longest name needs.
    const size_t w = picture.find("width=\"");
    // Skips the 7 characters of width=" and lets stod stop at the closing quote. The first width
    // in the picture must exceed 630 + 36 + 245 = 911.
    EXPECT_GT(std::stod(picture.substr(w + 7)), 630 + 36 + 7 * 35);
#if !defined(_WIN32)
    // The outside tools are optional: where the shell does not find one, its check is passed over
    // and the test can still succeed. The single quotes keep a path with spaces in one piece.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + svg.string() + "'").c_str()), 0) << "well-formed XML";
    }
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
        const fs::path png = dir / "many.png";
        EXPECT_EQ(std::system(("rsvg-convert '" + svg.string() + "' -o '" + png.string() + "'").c_str()), 0);
        // If the converter wrote nothing, file_size throws, and googletest reports that as a
        // failure too.
        EXPECT_GT(fs::file_size(png), 1000u) << "a picture was drawn";
    }
#endif
}

} // namespace

namespace {

// The scene of the README's "Writing a scene", copied as a user copies it,
// loads and runs.
TEST_F(Cli, TheReadmeSceneRuns) {
    // Read from the source tree at run time through a path fixed when the test is built, so the
    // test needs that tree to be present.
    std::ifstream in(std::string(TENDREL_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const size_t section = readme.find("### Writing a scene");
    ASSERT_NE(section, std::string::npos);
    // Searching from the section heading passes over any jsonc block earlier in the README.
    const size_t begin = readme.find("```jsonc\n", section);
    ASSERT_NE(begin, std::string::npos);
    // 9 is the length of the opening fence with its newline. Starting behind it finds the closing
    // fence, and the copy below holds only the lines between the two.
    const size_t end = readme.find("```\n", begin + 9);
    std::ofstream(dir / "readme.json") << readme.substr(begin + 9, end - begin - 9);
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", (dir / "readme.json").string()}, out, err), 0) << err.str();
    // The published scene must load without a single warning, not merely succeed.
    EXPECT_EQ(err.str(), "");
    // Ties the test to one message of that scene; a README edit that changes the joint's name,
    // number or result has to change this line as well.
    EXPECT_NE(out.str().find("message: Hand[child] 102 : f= 40.000000\n"), std::string::npos) << out.str();
}

} // namespace

namespace {

// On a terminal a long play says how far it is; the transcript is the same.
TEST_F(Cli, LongPlayShowsProgressOnlyWhenAsked) {
    const fs::path scene = dir / "long.json";
    // Both ends count, so [0, 9999] is 10000 frames, well below the limit of 1000000 for one play.
    std::ofstream(scene) << R"({"shapes": [{"name": "J", "number": 1}], "steps": [{"play": [0, 9999]}]})";
    std::ostringstream quiet_out, quiet_err, out, err;
    // The last argument turns progress on. The same scene runs once without and once with it, so
    // the two transcripts can be compared directly.
    ASSERT_EQ(tendrel::cli::tendrel_main({"run", scene.string()}, quiet_out, quiet_err, false), 0);
    ASSERT_EQ(tendrel::cli::tendrel_main({"run", scene.string()}, out, err, true), 0);
    EXPECT_EQ(quiet_err.str(), "");
    EXPECT_EQ(out.str(), quiet_out.str());
    // The first report comes after 1000 frames, which is frame 999 as counting starts at 0. The
    // leading carriage return lets each report overwrite the last on a terminal.
    EXPECT_EQ(err.str().rfind("\rtendrel run: steps[0] (step 1): frame 999 (1000 of 10000)", 0), 0u) << err.str();
    const std::string end = "frame 9999 (10000 of 10000)\n";
    // Must stop the test here: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(err.str().size(), end.size());
    EXPECT_EQ(err.str().substr(err.str().size() - end.size()), end);
}

} // namespace
