/*
 * Turns a list of arguments into one command call and an exit status. The class at the end
 * registers each command's options with CLI11, which writes the typed values into one shared
 * struct while it parses. After the parse, leftovers the parser did not know are refused, then the
 * chosen command's checks run on values that CLI11 cannot judge alone, and then the command itself
 * is called. A fault found in those later checks travels as a thrown mistake and ends as a
 * message, a usage text and status 2. The option callbacks hold references into the shared struct,
 * so it must stay in place from registration until the command returns.
 */
#include "tools/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>

#include "tendrel_version.h"
#include "tools/commands.h"
#include "tools/rig/graph.h"
#include "tools/run/run.h"
#if defined(TENDREL_HAVE_VIEW)
#include "tools/view/view_server.h"
#endif

namespace tendrel::cli {

namespace {

// The usage texts are written by hand and not built from the registered options, so an option
// added in one of the add_ functions has to be added here and in the command's own text as well.
const char program_usage[] =
    "usage: tendrel components\n"
    "       tendrel eval [--A=V ... --E=V] [positions] [--time=F] [--rate=R] [--scale=S] [--name=N] [--quiet] "
    "[--japanese] [--] FORMULA\n"
    "       tendrel eval --scene SCENE.json --child N [options] [[--] FORMULA]\n"
    "       tendrel eval --sweep SLOT=FROM:TO[:STEP] [options] [--] FORMULA\n"
    "       tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n"
    "       tendrel check [--quiet] SCENE.json...\n"
    "       tendrel graph SCENE.json (--dot OUT.dot | --svg OUT.svg)\n"
    "       tendrel sweep SCENE.json --joint N --from V --to V [--steps K] [--csv OUT.csv] [--svg OUT.svg] [--plugin PATH]\n"
    "       tendrel view SCENE.json [--port N] [--plugin PATH]\n"
    "       tendrel help [COMMAND] | --help | --version\n";
const char components_usage[] = "usage: tendrel components\n";
const char eval_usage[] =
    "usage: tendrel eval [--A=V] [--B=V] [--C=V] [--D=V] [--E=V] [--time=F] [--rate=R] [--scale=S]\n"
    "                    [--at=X,Y,Z] [--A-at=X,Y,Z ... --E-at=X,Y,Z] [--global=M] [--local=M]\n"
    "                    [--transformation=M] [--A-global=M ... --E-global=M]\n"
    "                    [--name=N] [--quiet] [--japanese] [--] FORMULA\n"
    "       tendrel eval --scene SCENE.json --child N [options] [[--] FORMULA]\n"
    "       tendrel eval --sweep SLOT=FROM:TO[:STEP] [options] [--] FORMULA\n"
    "       (M: 16 numbers separated by commas, row by row, the translation in the last row)\n";
const char run_usage[] =
    "usage: tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n";
const char check_usage[] = "usage: tendrel check [--quiet] SCENE.json...\n";
const char graph_usage[] = "usage: tendrel graph SCENE.json (--dot OUT.dot | --svg OUT.svg)\n";
const char graph_dot_usage[] = "usage: tendrel graph SCENE.json --dot OUT.dot\n";
const char sweep_usage[] =
    "usage: tendrel sweep SCENE.json --joint N --from V --to V [--steps K] [--csv OUT.csv] [--svg OUT.svg] [--plugin PATH]\n";
const char view_usage[] = "usage: tendrel view SCENE.json [--port N] [--plugin PATH]\n";

// The text printed under an error message. An empty command, "help" and names without an entry
// fall back to the usage of the whole program.
const char* usage_of(const std::string& command) {
    static const std::map<std::string, const char*> usages = {
        {"components", components_usage}, {"eval", eval_usage},   {"run", run_usage},
        {"check", check_usage},           {"graph", graph_usage}, {"sweep", sweep_usage},
        {"view", view_usage}};
    // Asked before the table is searched, since the table's entry for graph names --svg, which a
    // build without SVG drawing does not register.
    if (command == "graph" && !rig::can_draw_svg()) return graph_dot_usage;
    auto it = usages.find(command);
    return it == usages.end() ? program_usage : it->second;
}

const char plugin_help[] = "the plug-in to load (default: beside the program, or $TENDREL_PLUGIN)";

// The options that name a file.
const char* const file_options[] = {"--save", "--csv", "--svg", "--dot", "--plugin"};

// CLI11's own words are replaced where a user knows the option better.
std::string explain(const CLI::ParseError& e, const std::string& command) {
    // The choice rests on CLI11's error names and on words inside its messages; a message that
    // matches none of the cases is returned as it came.
    std::string what = e.what();
    const std::string name = e.get_name();
    if (name == "RequiredError") {
        // The missing positional is known by the word "scene" in CLI11's message. A sweep with a
        // scene but without --joint does not match here and goes on to the sentence about its
        // three needed options.
        if (command == "run" || command == "check" || command == "graph" || command == "sweep" || command == "view")
            if (what.find("scene") != std::string::npos) return "no scene file given";
        if (command == "eval") return "no formula (one that begins with \"-\" goes after \"--\")";
        if (command == "sweep") return "--joint, --from and --to are needed";
    }
    if (name == "ArgumentMismatch" || name == "ConversionError") {
        // "--save: 1 required TEXT missing", "Could not convert: --A = x"
        for (const char* option : file_options)
            if (what.rfind(std::string(option) + ":", 0) == 0 || what.rfind(std::string(option + 2) + ":", 0) == 0)
                return std::string(option) + " needs a file name";
        if (name == "ConversionError") {
            // Cuts what follows the first ": " and closes the gap around the equals sign: "Could
            // not convert: --A = x" gives "--A = x", then "--A=x", as a user would type it.
            std::string option = what.substr(what.find(": ") + 2);
            size_t at = option.find(" = ");
            if (at != std::string::npos) option.replace(at, 3, "=");
            return "not a number of the right kind: " + option;
        }
        // The message starts with the flag's name without dashes, so the text up to the first
        // space is the name: --quiet=1 ends as "--quiet takes no value".
        if (what.find("disallowed flag override") != std::string::npos)
            return "--" + what.substr(0, what.find(' ')) + " takes no value";
    }
    return what;
}

// Every command's options, filled by the parser.
struct parsed {
    // The word after `help`; empty when help was asked for the whole program.
    std::string topic;
    eval_options eval;
    // Keyed by the full option name, dashes included, such as "--A-at". take_lists reads the slot
    // and the number of values back out of that name.
    std::map<std::string, std::string> lists;  // eval's positions and matrices, as typed
    // Empty means a single evaluation; eval_main chooses between its two commands by this.
    std::string sweep_text;                    // eval --sweep
    run::run_options run;
    check_options check;
    graph_options graph;
    sweep_options sweep;
    // Kept as plain fields because view's own options type comes from a header that is included
    // only when TENDREL_HAVE_VIEW is defined. view_main copies them over.
    struct {
        std::string scene, plugin;
        int port = 0;
    } view;
};

// A mistake in the arguments: one line, then the command's usage.
struct mistake {
    // Thrown by the checks that run after the parse and caught in program::main, which adds the
    // command's name and usage and returns 2. It does not derive from std::exception, so it needs
    // its own handler there.
    std::string message;
};

// A callback runs only for an option that was typed, so a slot that nobody names keeps the state
// eval_options gave it. The slot number is captured by value, because the loop variable is gone
// when the parser calls back.
void add_eval_values(CLI::App& eval, parsed& p) {
    eval_options& e = p.eval;
    const char* slots[] = {"--A", "--B", "--C", "--D", "--E"};
    for (int slot = 0; slot < 5; ++slot)
        eval.add_option_function<float>(
            slots[slot], [&e, slot](const float& v) { e.parents[slot] = v; },
            std::string("the joint value of parent ") + static_cast<char>('A' + slot) + " (default: no parent)");
    // Positions and matrices: numbers separated by commas, checked later.
    auto list_option = [&](const std::string& name, const std::string& what) {
        // The name is copied into the callback: the parameter refers to a temporary string that no
        // longer exists when the parser runs. The struct is captured by reference and must outlive
        // the parse.
        eval.add_option_function<std::string>(name, [&p, name](const std::string& v) { p.lists[name] = v; }, what);
    };
    list_option("--at", "the child joint's point X,Y,Z (default 0,0,0)");
    for (int slot = 0; slot < 5; ++slot) {
        const std::string letter(1, static_cast<char>('A' + slot));
        list_option("--" + letter + "-at", "the point X,Y,Z of parent " + letter);
    }
    list_option("--global", "the child's global matrix, 16 numbers row by row (default: identity)");
    list_option("--local", "the child's local matrix (global to the child's coordinates)");
    list_option("--transformation", "the child's own transformation");
    for (int slot = 0; slot < 5; ++slot) {
        const std::string letter(1, static_cast<char>('A' + slot));
        list_option("--" + letter + "-global", "the global matrix of parent " + letter);
    }
}

// The formula is not marked as required, since with --scene the child's own formula can serve.
// eval_main decides whether its absence is a mistake, once all options are known.
void add_eval_settings(CLI::App& eval, parsed& p) {
    eval_options& e = p.eval;
    eval.add_option_function<float>("--time", [&e](const float& v) { e.time = v; },
                                    "the child's current time, in frames (default 0); with --scene, the joints "
                                    "with key points take their value at that frame");
    eval.add_option_function<int>("--rate", [&e](const int& v) { e.rate = v; },
                                  "the host's frame rate, an integer (default 30)");
    eval.add_option_function<float>("--scale", [&e](const float& v) { e.scale = v; },
                                    "the host's time scale (default 1)");
    eval.add_option_function<std::string>("--scene", [&e](const std::string& v) { e.scene = v; },
                                          "evaluate in this scene file's context, with --child; prints the value "
                                          "before and after the child's limits");
    eval.add_option_function<int>("--child", [&e](const int& v) { e.child = v; },
                                  "the number of the child joint in --scene (its formula by default)");
    eval.add_option("--sweep", p.sweep_text,
                    "SLOT=FROM:TO[:STEP]: a table \"A,value\" over the slot's values (default: 101 values)");
    eval.add_option_function<std::string>("--name", [&e](const std::string& v) { e.name = v; },
                                          "the child joint's name (default \"child\")");
    // Without the override ban, --quiet=false would be accepted as a value for the flag; with it
    // the parser raises the error that explain turns into "takes no value". The same holds for
    // --japanese.
    eval.add_flag("--quiet", e.quiet, "print no failure messages")->disable_flag_override();
    eval.add_flag("--japanese", e.japanese, "the host's language is Japanese")->disable_flag_override();
    eval.add_option_function<std::string>("formula", [&e](const std::string& v) { e.formula = v; },
                                          "the formula; after \"--\" it may begin with \"-\"");
    // Leaves unknown arguments in the parser's remainder, where refuse_leftovers can word them
    // better: a formula such as -A looks like an option to the parser.
    eval.allow_extras();
}

CLI::App* add_eval(CLI::App& app, parsed& p) {
    CLI::App* eval = app.add_subcommand(
        "eval",
        "evaluate FORMULA as the plug-in evaluates a child: the message lines, then \"= VALUE\". "
        "Warns on standard error where the formula reads otherwise than it seems to say: skipped bytes, "
        "unknown names, an operand that replaces the one before, a missing operand read as 1 "
        "(docs/formulas.md). Exit status 1 when the evaluation failed (the value printed is then 0).");
    add_eval_values(*eval, p);
    add_eval_settings(*eval, p);
    return eval;
}

// A command that reads a scene file, its first argument; the arguments it
// does not know are left for its own usage line.
CLI::App* scene_command(CLI::App& app, const char* name, const std::string& what, std::string& scene,
                        const char* scene_help = "the scene file (JSON)") {
    CLI::App* command = app.add_subcommand(name, what);
    // The name "scene" is also what explain looks for in CLI11's message when the argument is
    // missing, so renaming it here would bring back the library's own wording.
    command->add_option("scene", scene, scene_help)->required();
    command->allow_extras();
    return command;
}

// --csv and --svg: the recorded values as a table and as a chart.
void add_value_outputs(CLI::App& command, std::string& csv, std::string& svg, const std::string& values) {
    command.add_option("--csv", csv, "write the " + values + " as CSV");
    command.add_option("--svg", svg, "draw the " + values + " as an SVG chart");
}

CLI::App* add_run(CLI::App& app, parsed& p) {
    run::run_options& r = p.run;
    CLI::App* run = scene_command(
        app, "run",
        "play a scene file through the plug-in and print what the user would see. Exit status 1 when the run "
        "stopped (a question left unanswered, an answer left over, a broken host contract), 2 for bad input, "
        "130 when Ctrl-C or SIGTERM stopped it.",
        r.scene, "the scene file (JSON); - reads it from standard input");
    run->add_option("--save", r.save, "write the scene after the run (without its steps)");
    add_value_outputs(*run, r.csv, r.svg, "joint values of the played frames");
    // The delimiter splits one argument into several numbers: 3,5,8 gives three joints.
    run->add_option("--plot-joints", r.plot_joints,
                    "the joints that --csv and --svg show, by number (default: those that changed; the chart draws "
                    "the first 20)")
        ->delimiter(',');
    run->add_option("--plugin", r.plugin, plugin_help);
    return run;
}

CLI::App* add_check(CLI::App& app, parsed& p) {
    CLI::App* check = app.add_subcommand(
        "check",
        "load each scene file as `run` does and print its link and formula warnings; runs no step. Exit status 0 "
        "when every scene is clean, 1 when any warns, 2 when one does not load.");
    // Takes several files, so it does not go through scene_command, which binds a single string.
    // Being required, it rejects an empty list, and the name "scene" again serves explain.
    check->add_option("scene", p.check.scenes, "the scene files (JSON)")->required();
    check->add_flag("--quiet", p.check.quiet, "print nothing; the exit status tells")->disable_flag_override();
    check->allow_extras();
    return check;
}

CLI::App* add_graph(CLI::App& app, parsed& p) {
    // Decides whether --svg is registered at all. Where it is not, a typed --svg stays among the
    // leftovers, and refuse_leftovers answers with the reason instead of "unknown option".
    const bool svg = rig::can_draw_svg();
    CLI::App* graph = scene_command(
        app, "graph",
        std::string("draw who drives whom: a node per joint with a role, an edge per parent slot in use "
                    "(broken links dashed, cycles apart and named on standard error). \"-\" writes to "
                    "standard output.") +
            (svg ? "" : " This build writes --dot only (it lacks Graphviz's library)."),
        p.graph.scene);
    graph->add_option("--dot", p.graph.dot, "write the graph in Graphviz's language");
    if (svg) graph->add_option("--svg", p.graph.svg, "write the graph laid out by Graphviz, as SVG");
    return graph;
}

CLI::App* add_sweep(CLI::App& app, parsed& p) {
    sweep_options& s = p.sweep;
    CLI::App* sweep = scene_command(
        app, "sweep",
        "set a joint to evenly spaced values, each a change the plug-in handles as in the host, and record every "
        "joint that changes: CSV (the driver's value first) and an SVG chart with the driver's value across. "
        "Without --csv or --svg the CSV goes to standard output. Exit status 1 when the plug-in stopped, 2 for "
        "bad input.",
        s.scene);
    // These three have no sensible default, so the parser insists on them, and explain answers
    // with one sentence whichever is missing. The bounds of --steps are left to sweep_main.
    sweep->add_option("--joint", s.sweep.joint, "the number of the joint to set")->required();
    sweep->add_option("--from", s.sweep.from, "the first value")->required();
    sweep->add_option("--to", s.sweep.to, "the last value")->required();
    sweep->add_option("--steps", s.sweep.steps, "how many values, the ends included (default 101)");
    add_value_outputs(*sweep, s.csv, s.svg, "values");
    sweep->add_option("--plugin", s.sweep.plugin, plugin_help);
    return sweep;
}

// The command and its options are registered in both builds. Without the page, a well-formed call
// still parses and reaches view_main, which says why it cannot run.
CLI::App* add_view(CLI::App& app, parsed& p) {
#if defined(TENDREL_HAVE_VIEW)
    const char* what =
        "serve a page on 127.0.0.1 that shows the rig's graph, each child's warnings beside its formula, its driven "
        "curve against each parent and the plays' chart, and follows each save of the file. The address, with its "
        "token, is the first line of standard output; Ctrl-C stops.";
#else
    const char* what = "not offered by tendrel.exe: the workbench page needs the native tendrel";
#endif
    CLI::App* view = scene_command(app, "view", what, p.view.scene);
    // The range is checked while parsing, so a port such as 70000 never reaches view_main.
    view->add_option("--port", p.view.port, "the port on 127.0.0.1 (default 0: a free one)")->check(CLI::Range(0, 65535));
    view->add_option("--plugin", p.view.plugin, plugin_help);
    return view;
}

int view_main(const parsed& p, std::ostream& out, std::ostream& err) {
#if defined(TENDREL_HAVE_VIEW)
    view::view_options o;
    o.scene = p.view.scene;
    o.plugin = p.view.plugin;
    o.port = p.view.port;
    return view::view_command(o, out, err);
#else
    (void)p;
    (void)out;
    (void)err;
    // Reported like any other mistake in the arguments: message, usage and status 2.
    throw mistake{"not offered by tendrel.exe: run the native tendrel view"};
#endif
}

// "1,2,3": exactly `count` numbers.
bool numbers(const std::string& text, size_t count, float* out) {
    // For "1,2,3" the items end at 1, 3 and 5, and start finishes at 6, one past the size of 5.
    // That last step marks the whole text as used. With "1,2,3," three numbers are also read, but
    // start stops at 6, which equals the size, so the text is refused. On failure the output may
    // already be partly written; use it only when the result is true.
    size_t start = 0, got = 0;
    while (got < count) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        char* end = nullptr;
        const float v = std::strtof(item.c_str(), &end);
        // An empty item has to be tested by itself: strtof reads nothing from it and leaves end at
        // the terminating zero, which would look like success. The second test refuses trailing
        // text such as "1x".
        if (item.empty() || *end != '\0') break;
        out[got++] = v;
        start = comma + 1;
        if (comma == text.size()) break;
    }
    // Both halves are needed: the first catches too few numbers, the second catches text left
    // after the last one, such as a fourth number where three are wanted.
    return got == count && start > text.size();
}

// The positions and matrices typed into eval's options; throws mistake.
void take_lists(parsed& p) {
    eval_options& e = p.eval;
    for (const auto& [option, text] : p.lists) {
        // A name ending in "-at" takes a point of 3 numbers, and the others take a matrix of 16.
        // Both --at and --A-at end that way, and --global does not.
        const size_t count = option.size() >= 3 && option.compare(option.size() - 3, 3, "-at") == 0 ? 3 : 16;
        float values[16];
        if (!numbers(text, count, values))
            throw mistake{option + " needs " + std::to_string(count) + " numbers separated by commas, not " + text};
        // A capital A to E followed by a dash names a parent: "--C-at" gives slot 2. "--at" and
        // "--global" have a small letter in that place and give -1, which stands for the child
        // itself.
        const int slot = option[2] >= 'A' && option[2] <= 'E' && option[3] == '-' ? option[2] - 'A' : -1;
        if (count == 3) {
            (slot < 0 ? e.at : e.parent_at[slot]) = point3{values[0], values[1], values[2]};
            continue;
        }
        // The numbers keep the order in which they were typed. The last branch takes
        // --transformation, the one remaining name, so a new matrix option needs its own branch
        // before it.
        matrix16 m;
        std::copy(values, values + 16, m.begin());
        if (slot >= 0) e.parent_global[slot] = m;
        else if (option == "--global") e.global = m;
        else if (option == "--local") e.local = m;
        else e.transformation = m;
    }
}

// "A=0:10[:0.5]"; throws mistake.
slot_sweep take_sweep(const std::string& text) {
    const std::string wrong = "--sweep needs SLOT=FROM:TO[:STEP] (such as A=0:90:15), not " + text;
    // The length is tested first, so that the two characters read after it exist.
    if (text.size() < 3 || text[0] < 'A' || text[0] > 'E' || text[1] != '=') throw mistake{wrong};
    std::vector<float> parts;
    std::string rest = text.substr(2);
    // The comparison includes the end of the text, so a trailing colon yields one more, empty
    // piece that is refused. "0:90:15" is read at starts 0, 2 and 5; the next start is 8, past the
    // size of 7, and the loop ends.
    for (size_t start = 0; start <= rest.size();) {
        const size_t colon = std::min(rest.find(':', start), rest.size());
        float v;
        // A fourth piece is refused before it is parsed. Each piece must be exactly one number, so
        // a comma inside it fails too.
        if (parts.size() == 3 || !numbers(rest.substr(start, colon - start), 1, &v)) throw mistake{wrong};
        parts.push_back(v);
        start = colon + 1;
    }
    if (parts.size() < 2) throw mistake{wrong};
    // The step stays unset when only two numbers were typed, which leaves the spacing to the sweep
    // command.
    slot_sweep s{text[0] - 'A', parts[0], parts[1], std::nullopt};
    if (parts.size() == 3) {
        const float span = s.to - s.from;
        // Written as "above or below zero" so that NaN fails along with zero. The sign must match
        // the direction: A=10:0:5 has a span of -10 and is refused, while A=10:0:-5 passes. When
        // both ends are equal, either sign will do.
        if (!(parts[2] > 0 || parts[2] < 0) || (span > 0 && parts[2] < 0) || (span < 0 && parts[2] > 0))
            throw mistake{"--sweep: a step of " + text.substr(text.rfind(':') + 1) + " does not lead from " +
                          shortest_float_text(s.from) + " to " + shortest_float_text(s.to)};
        // The quotient counts the gaps, one fewer than the values when both ends are included: 0
        // to 10 by 0.5 is 20 gaps and 21 values. Hence a quotient equal to the limit is already
        // one value too many.
        if (std::abs(span / parts[2]) >= static_cast<float>(run::max_play_frames))
            throw mistake{"--sweep: more than " + std::to_string(run::max_play_frames) + " values"};
        s.step = parts[2];
    }
    return s;
}

int eval_main(parsed& p, std::ostream& out, std::ostream& err) {
    eval_options& e = p.eval;
    if (!e.formula && e.scene.empty()) throw mistake{"no formula (one that begins with \"-\" goes after \"--\")"};
    // True when exactly one of the two was given; both together or neither passes.
    if (e.scene.empty() != !e.child) throw mistake{"--scene and --child go together"};
    // Must come before either command is called, because both read the points and matrices from
    // the same options struct.
    take_lists(p);
    if (p.sweep_text.empty()) return eval_command(e, out, err);
    return eval_sweep_command(e, take_sweep(p.sweep_text), out, err);
}

int sweep_main(parsed& p, std::ostream& out, std::ostream& err) {
    const int steps = p.sweep.sweep.steps;
    // The ends count as values, so fewer than 2 could not hold both.
    if (steps < 2 || steps > run::max_play_frames)
        throw mistake{"--steps must be 2 to " + std::to_string(run::max_play_frames) + ", not " +
                      std::to_string(steps)};
    return sweep_command(p.sweep, out, err);
}

int graph_main(parsed& p, std::ostream& out, std::ostream& err) {
    // An empty name counts as not given here. An option typed with an empty name has been refused
    // earlier, by refuse_leftovers, with a more exact message.
    if (p.graph.dot.empty() && p.graph.svg.empty())
        throw mistake{rig::can_draw_svg() ? "--dot or --svg is needed" : "--dot is needed"};
    return graph_command(p.graph, out, err);
}

using file_target = std::pair<const char*, const std::string*>;

// The pairs point into the parsed struct and do not copy the names, so they are valid only as long
// as it lives. Commands without file options get an empty list.
std::vector<file_target> file_targets(const std::string& command, const parsed& p) {
    if (command == "run")
        return {{"--save", &p.run.save}, {"--csv", &p.run.csv}, {"--svg", &p.run.svg}, {"--plugin", &p.run.plugin}};
    // Must list registered options only: refuse_leftovers asks the parser for the count of each,
    // and CLI11 throws for a name it does not know.
    if (command == "graph") return rig::can_draw_svg() ? std::vector<file_target>{{"--dot", &p.graph.dot}, {"--svg", &p.graph.svg}}
                                                      : std::vector<file_target>{{"--dot", &p.graph.dot}};
    if (command == "sweep")
        return {{"--csv", &p.sweep.csv}, {"--svg", &p.sweep.svg}, {"--plugin", &p.sweep.sweep.plugin}};
    if (command == "view") return {{"--plugin", &p.view.plugin}};
    return {};
}

// What the parser left: options it does not know, a second positional; throws mistake.
void refuse_leftovers(CLI::App& sub, const parsed& p) {
    const std::string command = sub.get_name();
    std::vector<std::string> extras = sub.remaining();
    // A bare "--" merely separates options from the formula, so it is not an argument to complain
    // about.
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (!extras.empty()) {
        const std::string& x = extras.front();
        // Without a formula, the leftover is probably the formula itself, taken for an option
        // because it begins with "-". The hint about "--" then helps more than "unknown option"
        // would.
        const bool eval_without_formula = command == "eval" && !p.eval.formula;
        if (eval_without_formula && p.eval.scene.empty())
            throw mistake{"no formula (one that begins with \"-\" goes after \"--\")"};
        // Compared as a prefix, so that --svg=OUT.svg in one argument is met as well as --svg
        // alone.
        if (command == "graph" && x.rfind("--svg", 0) == 0)
            throw mistake{"this build writes --dot only (it lacks Graphviz's library)"};
        // A lone "-" is not an option but a file name in its own right, hence the length test; it
        // goes on to the messages about a second file.
        if (x.size() > 1 && x[0] == '-' && !eval_without_formula) throw mistake{"unknown option " + x};
        if (command == "run") throw mistake{"one scene file only, not " + p.run.scene + " and " + x};
        if (command == "graph") throw mistake{"one scene file only, not " + p.graph.scene + " and " + x};
        if (command == "sweep") throw mistake{"one scene file only, not " + p.sweep.scene + " and " + x};
        if (command == "view") throw mistake{"one scene file only, not " + p.view.scene + " and " + x};
        if (command == "eval") throw mistake{"more than one formula: " + x};
        throw mistake{"unexpected " + x};
    }
    for (const auto& [option, value] : file_targets(command, p))
        if (sub.count(option) && value->empty()) throw mistake{std::string(option) + " needs a file name"};
}

// An empty --name= is an empty name (CLI11 would take the next argument as
// its value).
std::vector<std::string> with_empty_name_taken(const std::vector<std::string>& args, parsed& p) {
    std::vector<std::string> given = args;
    // The search stops at "--", because what follows is formula text, even if it reads --name=.
    // Other commands' arguments pass through unchanged.
    if (!given.empty() && given[0] == "eval")
        for (auto it = given.begin(); it != given.end() && *it != "--"; ++it)
            if (*it == "--name=") {
                // Set before the parse, so a further --name with a value still replaces it. The
                // loop must end after the erase, which invalidates the iterator.
                p.eval.name = "";
                given.erase(it);
                break;
            }
    return given;
}

// Serves one command line: the parse leaves its values in p_, and nothing resets them. The options
// point into p_, so the object must not be moved to another place after construction.
class program {
public:
    program()
        : app_{"Tendrel " TENDREL_VERSION ": joints of a 3D scene driven by formulas over other joints. "
               "The commands load the plug-in through its exports, as the host does.",
               "tendrel"} {
        // Paths such as /scenes/arm.json are files, not Windows-style options
        // (CLI11's default on Windows); set before the commands, which inherit it.
        app_.allow_windows_style_options(false);
        app_.set_help_flag("-h,--help", "print this help and exit");
        app_.set_version_flag("--version", "tendrel " TENDREL_VERSION);
        // No command is allowed by the parser, so that main can answer with the usage and status 2
        // itself; more than one is refused.
        app_.require_subcommand(0, 1);
        CLI::App* help = app_.add_subcommand("help", "print this help, or a command's help");
        help->add_option("command", p_.topic, "components, eval, run, check, graph, sweep or view");
        app_.add_subcommand("components", "the plug-in's components, through its exports")->allow_extras();
        add_eval(app_, p_);
        add_run(app_, p_);
        add_check(app_, p_);
        add_graph(app_, p_);
        add_sweep(app_, p_);
        add_view(app_, p_);
        // Taken now: once a command is parsed, CLI11 answers with its help.
        help_ = app_.help();
    }

    int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
        const std::vector<std::string> given = with_empty_name_taken(args, p_);
        // CLI11's parse on a vector takes the arguments from the back, so they go in reversed:
        // {run, a.json} becomes {a.json, run}. The program's own name is not among them.
        std::vector<std::string> reversed(given.rbegin(), given.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::ParseError& error) {
            // Gets the arguments as they were typed, so its message can name the first word.
            return parse_error(error, args, out, err);
        }
        const std::string command = selected();
        if (command.empty()) {
            err << program_usage;
            return 2;
        }
        if (command == "help") return help(out, err);
        try {
            // Comes before the command starts, so a mistyped option stops the call before any work
            // is done or any file is written.
            refuse_leftovers(*app_.get_subcommand(command), p_);
            return perform(command, out, err, progress);
        } catch (const mistake& m) {
            return fail(command, m.message, err);
        } catch (const std::exception& x) {
            // A failure inside a command is not a mistake in the arguments, so it prints one line
            // without the usage and returns 1 instead of 2.
            err << "tendrel " << command << ": " << x.what() << "\n";
            return 1;
        }
    }

private:
    CLI::App app_;
    parsed p_;
    std::string help_;

    // Looks through all registered commands for the one the parser entered. It also works after a
    // failed parse, which lets an error inside a command's options be shown with that command's
    // usage. Empty when no command was reached.
    std::string selected() {
        for (CLI::App* sub : app_.get_subcommands({}))
            if (sub->parsed()) return sub->get_name();
        return {};
    }

    // A command's help names the program too, as its usage line does.
    static std::string help_of(CLI::App* sub) {
        std::string text = sub->help();
        // CLI11 writes the command's bare name after "Usage: ". If that text is not found, the
        // help is returned unchanged.
        const std::string bare = "Usage: " + sub->get_name();
        if (const size_t at = text.find(bare); at != std::string::npos)
            text.replace(at, bare.size(), "Usage: tendrel " + sub->get_name());
        return text;
    }

    static int fail(const std::string& command, const std::string& message, std::ostream& err) {
        err << "tendrel" << (command.empty() ? "" : " " + command) << ": " << message << "\n" << usage_of(command);
        return 2;
    }

    int parse_error(const CLI::ParseError& error, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
        // CLI11 reports a request for help or the version as an exception too. Those are sorted
        // out by type first and go to standard output with status 0; what remains is a real error.
        const std::string command = selected();
        if (dynamic_cast<const CLI::CallForHelp*>(&error)) {
            out << (command.empty() ? help_ : help_of(app_.get_subcommand(command)));
            return 0;
        }
        if (dynamic_cast<const CLI::CallForAllHelp*>(&error)) {
            out << app_.help("", CLI::AppFormatMode::All);
            return 0;
        }
        if (dynamic_cast<const CLI::CallForVersion*>(&error)) {
            out << "tendrel " TENDREL_VERSION "\n";
            return 0;
        }
        // Without a command the first argument is taken as the culprit: --foo is called an unknown
        // option, foo an unknown command. A lone "-" counts as a command.
        if (command.empty() && !args.empty())
            return fail("", (args[0].size() > 1 && args[0][0] == '-' ? "unknown option " : "unknown command ") +
                                args[0], err);
        return fail(command, explain(error, command), err);
    }

    int help(std::ostream& out, std::ostream& err) {
        if (p_.topic.empty()) {
            out << help_;
            return 0;
        }
        // Uses the same text as the command's own --help. An unknown topic ends in fail, with the
        // program's whole usage and status 2.
        for (CLI::App* sub : app_.get_subcommands({}))
            if (sub->get_name() == p_.topic && p_.topic != "help") {
                out << help_of(sub);
                return 0;
            }
        return fail("help", "no command named " + p_.topic, err);
    }

    int perform(const std::string& command, std::ostream& out, std::ostream& err, bool progress) {
        if (command == "components") return components_command(out, err);
        if (command == "eval") return eval_main(p_, out, err);
        if (command == "check") return check_command(p_.check, err);
        if (command == "graph") return graph_main(p_, out, err);
        if (command == "sweep") return sweep_main(p_, out, err);
        if (command == "view") return view_main(p_, out, err);
        // What is left is run, the one command that uses the progress setting. A new command needs
        // its own line above, or it would be played as a run with an empty scene name.
        p_.run.progress = progress;
        return run::run_scene_file(p_.run, out, err);
    }
};

} // namespace

int tendrel_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    // A fresh object for each call, so values from an earlier call in the same process cannot leak
    // into this one.
    program p;
    return p.main(args, out, err, progress);
}

} // namespace tendrel::cli
