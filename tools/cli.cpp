#include "tools/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>

#include "tendrel_version.h"
#include "tools/commands.h"
#include "tools/run/run.h"

namespace tendrel::cli {

namespace {

const char program_usage[] =
    "usage: tendrel components\n"
    "       tendrel eval [--A=V ... --E=V] [--time=M] [--rate=R] [--scale=S] [--name=N] [--quiet] [--japanese] [--] "
    "FORMULA\n"
    "       tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n"
    "       tendrel help [COMMAND] | --help | --version\n";
const char components_usage[] = "usage: tendrel components\n";
const char eval_usage[] =
    "usage: tendrel eval [--A=V] [--B=V] [--C=V] [--D=V] [--E=V] [--time=M] [--rate=R] [--scale=S]\n"
    "                    [--name=N] [--quiet] [--japanese] [--] FORMULA\n";
const char run_usage[] =
    "usage: tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plot-joints N,N,...] [--plugin PATH]\n";

const char* usage_of(const std::string& command) {
    if (command == "components") return components_usage;
    if (command == "eval") return eval_usage;
    if (command == "run") return run_usage;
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
        if (command == "run") return "no scene file given";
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
    help->add_option("command", topic, "components, eval or run");

    CLI::App* components = app.add_subcommand("components", "the plug-in's components, through its exports");
    components->allow_extras();

    CLI::App* eval = app.add_subcommand(
        "eval",
        "evaluate FORMULA as the plug-in evaluates a child: the message lines, then \"= VALUE\". "
        "Warns on standard error about bytes the formula skips and names it does not know "
        "(docs/formulas.md). Exit status 1 when the evaluation failed (the value printed is then 0).");
    eval_options e;
    const char* slots[] = {"--A", "--B", "--C", "--D", "--E"};
    for (int slot = 0; slot < 5; ++slot)
        eval->add_option_function<float>(
            slots[slot], [&e, slot](const float& v) { e.parents[slot] = v; },
            std::string("the joint value of parent ") + static_cast<char>('A' + slot) + " (default: no parent)");
    eval->add_option("--time", e.time, "the child's current time, in frames (default 0)");
    eval->add_option("--rate", e.rate, "the host's frame rate, an integer (default 30)");
    eval->add_option("--scale", e.scale, "the host's time scale (default 1)");
    eval->add_option("--name", e.name, "the child joint's name (default \"child\")");
    eval->add_flag("--quiet", e.quiet, "print no failure messages")->disable_flag_override();
    eval->add_flag("--japanese", e.japanese, "the host's language is Japanese")->disable_flag_override();
    eval->add_option("formula", e.formula, "the formula; after \"--\" it may begin with \"-\"")->required();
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

    // Taken now: once a command is parsed, CLI11 answers with its help.
    const std::string program_help = app.help();
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    auto selected = [&]() -> std::string {
        for (CLI::App* sub : {help, components, eval, run})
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
        for (CLI::App* sub : {components, eval, run})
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
        if (x.size() > 1 && x[0] == '-' && !(command == "eval" && e.formula.empty()))
            return fail(command, "unknown option " + x);
        if (command == "run") return fail(command, "one scene file only, not " + r.scene + " and " + x);
        if (command == "eval") return fail(command, "more than one formula: " + x);
        return fail(command, "unexpected " + x);
    }
    for (auto [option, value] : {std::pair{"--save", &r.save}, {"--csv", &r.csv}, {"--svg", &r.svg},
                                 {"--plugin", &r.plugin}})
        if (command == "run" && sub->count(option) && value->empty())
            return fail(command, std::string(option) + " needs a file name");

    try {
        if (command == "components") return components_command(out, err);
        if (command == "eval") return eval_command(e, out, err);
        r.progress = progress;
        return run::run_scene_file(r, out, err);
    } catch (const std::exception& x) {
        err << "tendrel " << command << ": " << x.what() << "\n";
        return 1;
    }
}

} // namespace tendrel::cli
