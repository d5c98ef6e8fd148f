// The rigger's commands: `check` a rig file, draw its `graph`, `sweep` a
// joint and record the driven curves.
#include <iostream>
#include <optional>
#include <sstream>

#include "tools/commands.h"
#include "tools/files.h"
#include "tools/rig/graph.h"
#include "tools/rig/rig.h"
#include "tools/run/run.h"
#include "tools/run/run_formulas.h"
#include "tools/run/run_plot.h"

namespace tendrel::cli {

namespace {

std::string shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// Gives nothing when the scene does not load, which the callers turn into status 2; the complaint
// is already on err unless quiet. Only run::scene_error is caught, anything else passes through to
// the caller.
std::optional<run::scene_description> load(const char* command, const std::string& file, std::ostream& err,
                                           bool quiet = false) {
    try {
        if (file != "-") return run::load_scene(file);
        // As `run` reads it: "-" is standard input.
        std::ostringstream text;
        // Empty input sets the failbit of text, but str() still gives an empty string, which goes
        // to the parser.
        text << std::cin.rdbuf();
        return run::parse_scene(text.str());
    } catch (const run::scene_error& e) {
        if (!quiet)
            err << "tendrel " << command << ": " << shown(file) << ": " << (e.place.empty() ? "" : e.place + ": ")
                << e.what() << "\n";
        return std::nullopt;
    }
}

void print_warnings(const char* command, const std::string& file, const std::vector<std::string>& warnings,
                    std::ostream& err) {
    for (const std::string& w : warnings)
        err << "tendrel " << command << ": " << shown(file) << ": warning: " << w << "\n";
}

std::string title_of(const std::string& file) {
    return file == "-" ? shown(file) : files::file_name(file);
}

} // namespace

// The status is the worst met over the files: 0 without warnings, 1 with some, 2 when one did not
// load. A file that fails does not stop the rest, and quiet drops the messages but not the status.
int check_command(const check_options& o, std::ostream& err) {
    int status = 0;
    for (const std::string& file : o.scenes) {
        const std::optional<run::scene_description> scene = load("check", file, err, o.quiet);
        if (!scene) {
            status = 2;
            continue;
        }
        const std::vector<std::string> warnings = run::load_warnings(*scene);
        if (!o.quiet) print_warnings("check", file, warnings, err);
        // Only 0 is raised to 1, so a later warning cannot hide a failed load: a file with
        // warnings, one that fails and another with warnings give 1, 2, 2.
        if (!warnings.empty() && status == 0) status = 1;
    }
    return status;
}

int graph_command(const graph_options& o, std::ostream& out, std::ostream& err) {
    const std::optional<run::scene_description> scene = load("graph", o.scene, err);
    if (!scene) return 2;
    const rig::rig_model m = rig::build_rig(*scene);
    print_warnings("graph", o.scene, m.warnings, err);
    // A cycle is reported but does not end the command: the outputs are still requested below.
    for (const std::vector<int32_t>& cycle : m.cycles) err << "cycle: " << m.cycle_text(cycle) << "\n";
    const std::string title = title_of(o.scene);
    std::vector<run::output_request> outputs;
    // The lambda holds m and title by reference, so the list must be used up before this function
    // returns.
    if (!o.dot.empty()) outputs.push_back({"--dot", o.dot, [&] { return rig::rig_dot(m, title); }});
    if (!o.svg.empty()) outputs.push_back({"--svg", o.svg, [&] { return rig::rig_svg(m, title); }});
    return run::write_outputs("graph", o.scene, outputs, out, err);
}

int sweep_command(const sweep_options& o, std::ostream& out, std::ostream& err) {
    const std::optional<run::scene_description> scene = load("sweep", o.scene, err);
    if (!scene) return 2;
    print_warnings("sweep", o.scene, run::load_warnings(*scene), err);
    run::plot_recording recording;
    try {
        recording = rig::sweep_joint(*scene, o.sweep);
    } catch (const rig::sweep_error& e) {
        err << "tendrel sweep: " << shown(o.scene) << ": " << e.what() << "\n";
        // A sweep error brings its own exit status, while a recording error gives 2.
        return e.status;
    } catch (const run::recording_error& e) {
        err << "tendrel sweep: " << e.what() << "\n";
        return 2;
    }
    const std::string title = title_of(o.scene);
    std::vector<run::output_request> outputs;
    // Neither file named: the table goes to standard output.
    const std::string csv = o.csv.empty() && o.svg.empty() ? "-" : o.csv;
    // csv is empty here only when --svg alone was named; with both named, both are requested, the
    // table first.
    if (!csv.empty()) outputs.push_back({"--csv", csv, [&] { return run::plot_csv(recording); }});
    if (!o.svg.empty()) outputs.push_back({"--svg", o.svg, [&] { return run::plot_svg(recording, title); }});
    return run::write_outputs("sweep", o.scene, outputs, out, err);
}

} // namespace tendrel::cli
