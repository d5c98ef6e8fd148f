#include "tools/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <exception>

#include "tendrel_version.h"
#include "tools/commands.h"
#include "tools/run/run.h"
#if defined(TENDREL_HAVE_VIEW)
#include "tools/view/view_server.h"
#endif

namespace tendrel::cli {

namespace {

const char program_usage[] =
    "usage: tendrel components\n"
    "       tendrel eval [--A=V ... --E=V] [positions] [--time=M] [--rate=R] [--scale=S] [--name=N] [--quiet] "
    "[--japanese] [--] FORMULA\n"
    "       tendrel eval --scene SCENE.json --child N [options] [[--] FORMULA]\n"
    "       tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n"
    "       tendrel view SCENE.json [--port N] [--plugin PATH]\n"
    "       tendrel help [COMMAND] | --help | --version\n";
const char components_usage[] = "usage: tendrel components\n";
const char eval_usage[] =
    "usage: tendrel eval [--A=V] [--B=V] [--C=V] [--D=V] [--E=V] [--time=M] [--rate=R] [--scale=S]\n"
    "                    [--at=X,Y,Z] [--A-at=X,Y,Z ... --E-at=X,Y,Z] [--global=M] [--local=M]\n"
    "                    [--transformation=M] [--A-global=M ... --E-global=M]\n"
    "                    [--name=N] [--quiet] [--japanese] [--] FORMULA\n"
    "       tendrel eval --scene SCENE.json --child N [options] [[--] FORMULA]\n"
    "       (M: 16 numbers separated by commas, row by row, the translation in the last row)\n";
const char run_usage[] =
    "usage: tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n";

const char view_usage[] = "usage: tendrel view SCENE.json [--port N] [--plugin PATH]\n";
#if defined(TENDREL_HAVE_VIEW)
const char view_help[] =
    "serve a page on 127.0.0.1 that shows the scene's rig, each child's warnings beside its formula, its driven "
    "curve against each parent and the plays' plot, and follows each save of the file. The address, with its "
    "token, is the first line of standard output; Ctrl-C stops.";
#else
const char view_help[] = "not offered by this build (tendrel.exe): the workbench page needs the native tendrel";
#endif

const char* usage_of(const std::string& command) {
    if (command == "components") return components_usage;
    if (command == "eval") return eval_usage;
    if (command == "run") return run_usage;
    if (command == "view") return view_usage;
    return program_usage;
}

struct bad_arguments {
    std::string message;
};

// CLI11's own words are replaced where a user knows the option better.
std::string explain(const CLI::ParseError& e, const std::string& command) {
    std::string what = e.what();
    const std::string name = e.get_name();
    if (name == "RequiredError") {
        if (command == "run" || command == "view") return "no scene file given";
        if (command == "eval") return "no formula (one that begins with \"-\" goes after \"--\")";
    }
    if (name == "ArgumentMismatch" || name == "ConversionError") {
        // "--save: 1 required TEXT missing", "Could not convert: --A = x"
        for (const char* option : {"--save", "--csv", "--svg", "--plugin"})
            if (what.rfind(std::string(option) + ":", 0) == 0 || what.rfind(std::string(option + 2) + ":", 0) == 0)
                return std::string(option) + " needs a file name";
        if (name == "ConversionError") {
            // "Could not convert: --A = x"
            std::string option = what.substr(what.find(": ") + 2);
            size_t at = option.find(" = ");
            if (at != std::string::npos) option.replace(at, 3, "=");
            return "not a number of the right kind: " + option;
        }
        if (what.find("disallowed flag override") != std::string::npos)
            return "--" + what.substr(0, what.find(' ')) + " takes no value";
    }
    return what;
}

} // namespace

int tendrel_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app{"Tendrel " TENDREL_VERSION ": joints of a 3D scene driven by formulas over other joints. "
                 "The commands load the plug-in through its exports, as the host does.",
                 "tendrel"};
    // Paths such as /work/s.json are files, not Windows-style options (CLI11's
    // default on Windows); set before the commands, which inherit it.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", "tendrel " TENDREL_VERSION);
    app.require_subcommand(0, 1);

    CLI::App* help = app.add_subcommand("help", "print this help, or a command's help");
    std::string topic;
    help->add_option("command", topic, "components, eval, run or view");

    CLI::App* components = app.add_subcommand("components", "the plug-in's components, through its exports");
    components->allow_extras();

    CLI::App* eval = app.add_subcommand(
        "eval",
        "evaluate FORMULA as the plug-in evaluates a child: the message lines, then \"= VALUE\". "
        "Warns on standard error where the formula reads otherwise than it seems to say: skipped bytes, "
        "unknown names, an operand that replaces the one before, a missing operand read as 1 "
        "(docs/formulas.md). Exit status 1 when the evaluation failed (the value printed is then 0).");
    eval_options e;
    const char* slots[] = {"--A", "--B", "--C", "--D", "--E"};
    for (int slot = 0; slot < 5; ++slot)
        eval->add_option_function<float>(
            slots[slot], [&e, slot](const float& v) { e.parents[slot] = v; },
            std::string("the joint value of parent ") + static_cast<char>('A' + slot) + " (default: no parent)");
    // Positions and matrices: numbers separated by commas, checked below.
    std::map<std::string, std::string> lists;
    auto list_option = [&](const std::string& name, const std::string& what) {
        eval->add_option_function<std::string>(name, [&lists, name](const std::string& v) { lists[name] = v; }, what);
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
    eval->add_option_function<float>("--time", [&e](const float& v) { e.time = v; },
                                     "the child's current time, in frames (default 0)");
    eval->add_option_function<int>("--rate", [&e](const int& v) { e.rate = v; },
                                   "the host's frame rate, an integer (default 30)");
    eval->add_option_function<float>("--scale", [&e](const float& v) { e.scale = v; },
                                     "the host's time scale (default 1)");
    eval->add_option_function<std::string>("--scene", [&e](const std::string& v) { e.scene = v; },
                                           "evaluate in this scene file's context, with --child");
    eval->add_option_function<int>("--child", [&e](const int& v) { e.child = v; },
                                   "the number of the child joint in --scene (its formula by default)");
    eval->add_option_function<std::string>("--name", [&e](const std::string& v) { e.name = v; },
                                           "the child joint's name (default \"child\")");
    eval->add_flag("--quiet", e.quiet, "print no failure messages")->disable_flag_override();
    eval->add_flag("--japanese", e.japanese, "the host's language is Japanese")->disable_flag_override();
    eval->add_option_function<std::string>("formula", [&e](const std::string& v) { e.formula = v; },
                                           "the formula; after \"--\" it may begin with \"-\"");
    eval->allow_extras();

    CLI::App* run = app.add_subcommand(
        "run",
        "play a scene file through the plug-in and print what the user would see. Exit status 1 when the run "
        "stopped (a question left unanswered, an answer left over, a broken host contract), 2 for bad input.");
    run::run_options r;
    run->add_option("scene", r.scene, "the scene file (JSON)")->required();
    run->add_option("--save", r.save, "write the scene after the run (without its steps)");
    run->add_option("--csv", r.csv, "write the joint values of the played frames as CSV");
    run->add_option("--svg", r.svg, "draw the joint values of the played frames as an SVG chart");
    run->add_option("--plot-joints", r.plot_joints,
                    "the joints that --csv and --svg show, by number (default: those that changed; the chart draws "
                    "the first 20)")
        ->delimiter(',');
    run->add_option("--plugin", r.plugin, "the plug-in to load (default: beside the program, or $TENDREL_PLUGIN)");
    run->allow_extras();

    CLI::App* view = app.add_subcommand("view", view_help);
#if defined(TENDREL_HAVE_VIEW)
    view::view_options v;
#else
    struct {
        std::string scene, plugin;
        int port = 0;
    } v;
#endif
    view->add_option("scene", v.scene, "the scene file (JSON)")->required();
    view->add_option("--port", v.port, "the port on 127.0.0.1 (default 0: a free one)")->check(CLI::Range(0, 65535));
    view->add_option("--plugin", v.plugin, "the plug-in to load (default: beside the program, or $TENDREL_PLUGIN)");

    // Taken now: once a command is parsed, CLI11 answers with its help.
    const std::string program_help = app.help();
    // An empty --name= is an empty name (CLI11 would take the next argument
    // as its value).
    std::vector<std::string> given = args;
    if (!given.empty() && given[0] == "eval")
        for (auto it = given.begin(); it != given.end() && *it != "--"; ++it)
            if (*it == "--name=") {
                e.name = "";
                given.erase(it);
                break;
            }
    std::vector<std::string> reversed(given.rbegin(), given.rend());
    auto selected = [&]() -> std::string {
        for (CLI::App* sub : {help, components, eval, run, view})
            if (sub->parsed()) return sub->get_name();
        return {};
    };
    auto fail = [&](const std::string& command, const std::string& message) {
        err << "tendrel" << (command.empty() ? "" : " " + command) << ": " << message << "\n"
            << usage_of(command);
        return 2;
    };
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::string command = selected();
        out << (command.empty() ? program_help : app.get_subcommand(command)->help());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << "tendrel " TENDREL_VERSION "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        const std::string command = selected();
        if (command.empty() && !args.empty())
            return fail("", (args[0].size() > 1 && args[0][0] == '-' ? "unknown option " : "unknown command ") +
                                args[0]);
        return fail(command, explain(error, command));
    }

    const std::string command = selected();
    if (command.empty()) {
        err << program_usage;
        return 2;
    }
    if (command == "help") {
        if (topic.empty()) {
            out << program_help;
            return 0;
        }
        for (CLI::App* sub : {components, eval, run, view})
            if (sub->get_name() == topic) {
                out << sub->help();
                return 0;
            }
        return fail("help", "no command named " + topic);
    }

    // What the parser left: options it does not know, a second positional.
    CLI::App* sub = app.get_subcommand(command);
    std::vector<std::string> extras = sub->remaining();
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (!extras.empty()) {
        const std::string& x = extras.front();
        if (command == "eval" && !e.formula && e.scene.empty())
            return fail(command, "no formula (one that begins with \"-\" goes after \"--\")");
        if (x.size() > 1 && x[0] == '-' && !(command == "eval" && !e.formula))
            return fail(command, "unknown option " + x);
        if (command == "run") return fail(command, "one scene file only, not " + r.scene + " and " + x);
        if (command == "eval") return fail(command, "more than one formula: " + x);
        return fail(command, "unexpected " + x);
    }
    for (auto [option, value] : {std::pair{"--save", &r.save}, {"--csv", &r.csv}, {"--svg", &r.svg},
                                 {"--plugin", &r.plugin}})
        if (command == "run" && sub->count(option) && value->empty())
            return fail(command, std::string(option) + " needs a file name");

    if (command == "eval") {
        if (!e.formula && e.scene.empty())
            return fail(command, "no formula (one that begins with \"-\" goes after \"--\")");
        if (e.scene.empty() != !e.child) return fail(command, "--scene and --child go together");
        // "1,2,3": exactly `count` numbers.
        auto numbers = [&](const std::string& option, size_t count, float* out) {
            const std::string& text = lists.at(option);
            size_t start = 0, got = 0;
            while (got < count) {
                const size_t comma = std::min(text.find(',', start), text.size());
                const std::string item = text.substr(start, comma - start);
                char* end = nullptr;
                const float v = std::strtof(item.c_str(), &end);
                if (item.empty() || *end != '\0') break;
                out[got++] = v;
                start = comma + 1;
                if (comma == text.size()) break;
            }
            return got == count && start > text.size();
        };
        for (const auto& [option, text] : lists) {
            const size_t count = option.size() >= 3 && option.compare(option.size() - 3, 3, "-at") == 0 ? 3 : 16;
            float values[16];
            if (!numbers(option, count, values))
                return fail(command, option + " needs " + std::to_string(count) + " numbers separated by commas, not " +
                                         text);
            const int slot = option[2] >= 'A' && option[2] <= 'E' && option[3] == '-' ? option[2] - 'A' : -1;
            if (count == 3) {
                point3 p{values[0], values[1], values[2]};
                (slot < 0 ? e.at : e.parent_at[slot]) = p;
            } else {
                matrix16 m;
                std::copy(values, values + 16, m.begin());
                if (slot >= 0) e.parent_global[slot] = m;
                else if (option == "--global") e.global = m;
                else if (option == "--local") e.local = m;
                else e.transformation = m;
            }
        }
    }

    try {
        if (command == "components") return components_command(out, err);
        if (command == "eval") return eval_command(e, out, err);
#if defined(TENDREL_HAVE_VIEW)
        if (command == "view") return view::view_command(v, out, err);
#else
        if (command == "view") return fail(command, "not offered by tendrel.exe: run the native tendrel view");
#endif
        r.progress = progress;
        return run::run_scene_file(r, out, err);
    } catch (const std::exception& x) {
        err << "tendrel " << command << ": " << x.what() << "\n";
        return 1;
    }
}

} // namespace tendrel::cli
