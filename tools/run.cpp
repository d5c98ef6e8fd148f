/*
 * Plays a scene file's steps through the plug-in in a simulated host and prints what happens. The
 * arguments are parsed, the scene and the plug-in are loaded, and a runner performs the steps one
 * by one, printing new events and checking the host's contracts after each. Output files are
 * written only when the steps and the final check have passed. Status 2 stands for input or files
 * that do not fit, 1 for a failed check or an unexpected exception, 0 for success.
 */
#include "tools/run.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "simhost/plugin_loader.h"
#include "tools/commands.h"
#include "tools/run_plot.h"
#include "tools/run_scene.h"

namespace tendrel::run {

namespace {

const char usage_text[] =
    "usage: tendrel run SCENE.json [--save OUT.json] [--csv OUT.csv] [--svg OUT.svg] [--plugin PATH]\n";

// An empty string means the option was not given, which is why parse_options refuses an empty
// value.
struct options {
    std::string scene, save, csv, svg, plugin;
    bool help = false;
};

// An empty answer means the arguments are good.
std::string parse_options(const std::vector<std::string>& args, options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        // Both spellings are taken, "--csv out.csv" and "--csv=out.csv"; when an option is
        // repeated, the last value wins.
        const std::pair<const char*, std::string*> valued[] = {
            {"--save", &o.save}, {"--csv", &o.csv}, {"--svg", &o.svg}, {"--plugin", &o.plugin}};
        bool matched = false;
        for (const auto& [name, into] : valued) {
            std::string prefix = std::string(name) + "=";
            if (a == name) {
                if (i + 1 >= args.size()) return std::string(name) + " needs a file name";
                *into = args[++i];
            } else if (a.compare(0, prefix.size(), prefix) == 0) {
                *into = a.substr(prefix.size());
            } else {
                // Goes on to the next option name, not to the next argument; matched tells the
                // outer loop whether the search found one.
                continue;
            }
            if (into->empty()) return std::string(name) + " needs a file name";
            matched = true;
            break;
        }
        if (matched) continue;
        // A lone "-" is not an option and is taken as the scene's file name.
        if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
        if (!o.scene.empty()) return "one scene file only, not " + o.scene + " and " + a;
        o.scene = a;
    }
    // Help excuses a missing scene but not a bad argument: "--help --bogus" still reports the
    // unknown option.
    if (o.scene.empty() && !o.help) return "no scene file given";
    return {};
}

// Ends the run with an exit status and one line for standard error.
struct stop {
    // 2 when a step does not fit the scene, 1 when a check finds problems. The type is no
    // std::exception, so handlers for that class let it through; run catches it by name.
    int status;
    std::string message;
};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

std::string g9(float v) {
    char buffer[32];
    // Nine significant digits are enough to read a float back unchanged; 0.1f prints as
    // 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
}

// Performs the steps against a scene and a session it only borrows. It outlives the session, so
// finish and show_joints, called after the session has ended, must touch nothing but the scene and
// the output.
class runner {
public:
    runner(const std::string& file, sim::scene& sc, sim::session& session, std::ostream& out)
        : file_(file), sc_(sc), session_(session), out_(out) {}

    void start() {
        session_.start_up();
        show_events();
        check("start_up");
    }

    void perform(const step_description& step, size_t index) {
        // Every shape the step names must be in the scene now; shapes made by
        // a copy have numbers of their own, so this is known only here.
        std::vector<sim::sim_shape*> shapes;
        std::string where = step.place + "." + action_key(step.kind);
        // All numbers are resolved before the step changes anything, so a step that names an
        // unknown shape stops with the scene as it was. The pointers keep the order of the step's
        // numbers.
        for (int32_t n : step.numbers) {
            sim::sim_shape* s = sc_.by_number(n);
            if (!s) throw stop{2, file_ + ": " + where + ": no shape numbered " + std::to_string(n) + " in the scene"};
            if ((step.kind == action::set || step.kind == action::drag) && !s->joint)
                throw stop{2, file_ + ": " + where + ": shape " + std::to_string(n) + " (\"" + s->name_utf8() +
                                  "\") has no joint value"};
            shapes.push_back(s);
        }

        std::string name = "step " + std::to_string(index + 1);
        out_ << name << ": " << step.text << "\n";
        // The answers are handed over before the action, because the plug-in asks its questions
        // while the action is being handled.
        for (const sim::answer& a : step.answers) {
            if (a.kind == sim::answer::question)
                sc_.answer_question(a.ok);
            else
                sc_.answer_dialog(a.ok, a.items);
        }

        // The cases that use shapes[0] rest on the step naming at least one shape.
        switch (step.kind) {
        case action::set:
            // The new value must be in place before the session is told of the change, as in a
            // drag below.
            shapes[0]->joint->value = step.value;
            session_.value_changed({shapes[0]});
            break;
        case action::drag:
            shapes[0]->joint->value = step.value;
            session_.drag(*shapes[0]);
            break;
        case action::time:
            move_time(step.value);
            break;
        case action::play: {
            // The values from before the first frame are recorded first, as what the play starts
            // from.
            recording.begin_play(samples());
            int direction = step.last >= step.first ? 1 : -1;
            // The end is tested after the frame is played, so the last frame is included and equal
            // ends play one frame. From 5 to 2 the direction is -1 and the frames are 5, 4, 3, 2.
            for (long long f = step.first;; f += direction) {
                move_time(static_cast<float>(f));
                recording.add_frame(static_cast<float>(f), samples());
                // Shown frame by frame, so that when the check below stops the play, the messages
                // that led to it are already out.
                show_events();
                check(name + ", frame " + std::to_string(f));
                if (f == step.last) break;
            }
            break;
        }
        case action::invoke:
            session_.ask_shape(*shapes[0]);
            break;
        case action::select:
            session_.select(shapes);
            break;
        case action::copy:
            session_.copied(sc_.copy(shapes));
            break;
        case action::remove:
            sc_.remove(*shapes[0]);
            break;
        case action::rename:
            // Labels are kept in code page 932, while the output shows names in UTF-8 through
            // name_utf8.
            shapes[0]->label = sim::to_cp932(step.name);
            break;
        case action::preferences:
            session_.show_preferences();
            break;
        case action::start_up:
            session_.start_up();
            break;
        }
        show_events();
        check(name);
    }

    // After the components are gone every reference must be back.
    void finish() {
        // Stricter than check: the preferences dialog has no exemption here, since the session
        // that may hold it has ended.
        std::vector<std::string> problems = sc_.problems();
        if (!problems.empty()) throw stop{1, "at the end: " + joined(problems)};
    }

    void show_joints() {
        for (sim::sim_shape* s : sc_.all_joints()) {
            const sim::motion_data& m = *s->joint;
            out_ << "joint " << s->num << " \"" << s->name_utf8() << "\" value=" << g9(m.value) << " min=" << g9(m.min)
                 << " max=" << g9(m.max) << " keys=";
            // Key points print as time:value pairs joined by commas, such as 0:0,30:90; a joint
            // without any ends in a bare "keys=".
            for (size_t i = 0; i < m.keys.size(); ++i)
                out_ << (i ? "," : "") << g9(m.keys[i].time) << ":" << g9(m.keys[i].value);
            out_ << "\n";
        }
    }

    plot_recording recording;

private:
    void show_events() {
        // shown_ keeps its place between calls, so an event is printed once however often this
        // runs. That holds as long as the scene only appends to its events.
        for (; shown_ < sc_.events.size(); ++shown_) {
            const sim::event& e = sc_.events[shown_];
            switch (e.kind) {
            case sim::event::message: out_ << "message: " << e.text << "\n"; break;
            case sim::event::notice: out_ << "notice: " << e.text << "\n"; break;
            case sim::event::question: out_ << "question: " << e.text << " -> " << (e.ok ? "ok" : "cancel") << "\n"; break;
            case sim::event::dialog: out_ << "dialog: " << e.text << " -> " << (e.ok ? "ok" : "cancel") << "\n"; break;
            case sim::event::activated: out_ << "active: " << e.text << "\n"; break;
            }
        }
    }

    // The script must fit what the plug-in asked, and the plug-in must keep
    // the host's contracts. Between callbacks the preferences component
    // keeps one reference to its dialog; every other reference must be back.
    void check(const std::string& what) {
        std::vector<std::string> found;
        const std::string kept = "still held: dialog 0x40000011", once = "(1 reference)";
        for (const std::string& p : sc_.problems()) {
            // The length is tested before the subtraction, which would wrap round on a shorter
            // text. Only a single reference is excused: the same dialog held twice does not end in
            // "(1 reference)" and is reported.
            bool kept_dialog = p.compare(0, kept.size(), kept) == 0 && p.size() > kept.size() + once.size() &&
                               p.compare(p.size() - once.size(), once.size(), once) == 0;
            if (!kept_dialog && p.compare(0, 9, "scripted ") != 0)  // left-over answers: counted below
                found.push_back(p);
        }
        if (size_t left = sc_.answers_left())
            found.push_back(std::to_string(left) + " scripted answer" + (left == 1 ? "" : "s") +
                            " left over (the plug-in asked less than the script answers)");
        if (!found.empty()) throw stop{1, what + ": " + joined(found)};
    }

    // The host moves its time first (every joint with key points follows
    // them), then tells the plug-in.
    void move_time(float frame) {
        sc_.set_current_time(frame);
        session_.sequence_changed(frame, sc_.all_joints());
    }

    std::vector<joint_sample> samples() {
        std::vector<joint_sample> out;
        for (sim::sim_shape* s : sc_.all_joints()) out.push_back({s->num, s->name_utf8(), s->joint->value});
        return out;
    }

    std::string file_;
    sim::scene& sc_;
    sim::session& session_;
    std::ostream& out_;
    // The index of the first event not yet printed.
    size_t shown_ = 0;
};

int run(const options& o, std::ostream& out, std::ostream& err) {
    scene_description scene;
    try {
        scene = load_scene(o.scene);
    } catch (const scene_error& e) {
        err << "tendrel run: " << o.scene << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
        return 2;
    }
    bool plays = false;
    for (const step_description& s : scene.steps) plays = plays || s.kind == action::play;
    // Refused before the plug-in is loaded, as without a play step there would be no rows to plot.
    if ((!o.csv.empty() || !o.svg.empty()) && !plays) {
        err << "tendrel run: " << o.scene << ": --csv and --svg plot a \"play\" step, and the scene has none\n";
        return 2;
    }

    sim::scene sc;
    build_scene(scene, sc);
    // Declared outside the session's block, as is the scene: the plug-in's code must stay loaded
    // until the session made from it is destroyed.
    std::unique_ptr<sim::plugin_library> library;
    try {
        library = std::make_unique<sim::plugin_library>(o.plugin.empty() ? sim::default_plugin_path() : o.plugin);
    } catch (const std::exception& e) {
        err << "tendrel run: " << e.what() << "\n";
        return 2;
    }

    // Optional, because the runner needs the session to be built but must outlive it. The inner
    // block ends the session, finish then looks for references still held, and the recording
    // remains for the files.
    std::optional<runner> steps;
    try {
        {
            sim::session session(library->create_interface, sc);
            steps.emplace(o.scene, sc, session, out);
            steps->start();
            for (size_t i = 0; i < scene.steps.size(); ++i) steps->perform(scene.steps[i], i);
        }
        steps->finish();
    } catch (const stop& s) {
        // Flushed first, so that the events printed so far come before the error line when both
        // streams go to one place.
        out.flush();
        err << "tendrel run: " << s.message << "\n";
        return s.status;
    }
    steps->show_joints();
    out.flush();

    try {
        // The files are written in turn, so when the CSV fails, a scene already saved stays on
        // disk.
        if (!o.save.empty()) write_file_atomically(o.save, save_scene(capture_scene(sc)));
        // The plot is titled with the file name alone: scenes/arm.json gives arm.json.
        std::string title = std::filesystem::path(o.scene).filename().string();
        if (!o.csv.empty()) write_file_atomically(o.csv, plot_csv(steps->recording));
        if (!o.svg.empty()) write_file_atomically(o.svg, plot_svg(steps->recording, title));
    } catch (const std::exception& e) {
        err << "tendrel run: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

} // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    options o;
    std::string bad = parse_options(args, o);
    if (!bad.empty()) {
        err << "tendrel run: " << bad << "\n" << usage_text;
        return 2;
    }
    if (o.help) {
        out << usage_text;
        return 0;
    }
    try {
        return run(o, out, err);
    } catch (const std::exception& e) {
        // Takes what run does not catch itself, such as an exception thrown while the scene is
        // built or a step is performed.
        err << "tendrel run: " << e.what() << "\n";
        return 1;
    }
}

} // namespace tendrel::run

int command_run(int argc, char** argv) {
    // Drops the first argument, the name the command was called by; with argc 0 the range is
    // empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tendrel::run::run_command(args, std::cout, std::cerr);
}
