#include "tools/run/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include "links/codec.h"
#include "simhost/plugin_loader.h"
#include "tools/files.h"
#include "tools/run/run_formulas.h"
#include "tools/run/run_interrupt.h"
#include "tools/run/run_outputs.h"
#include "tools/run/run_plot.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

// Ends the run with an exit status and one line for standard error.
struct stop {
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
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
}

// A step both by its place in the file, as parse errors name it, and by its
// number in the transcript.
std::string step_place(const step_description& step, size_t index) {
    return step.place + "." + action_key(step.kind) + " (step " + std::to_string(index + 1) + ")";
}

// Why a shape cannot be what a step names, or "".
std::string unfit_shape(const step_description& step, int32_t number, bool found, bool joint, const std::string& name) {
    if (!found) return "no shape numbered " + std::to_string(number) + " in the scene";
    if ((step.kind == action::set || step.kind == action::drag) && !joint)
        return "shape " + std::to_string(number) + " (\"" + name + "\") has no joint value";
    return "";
}

const shape_description* find_shape(const std::vector<shape_description>& shapes, int32_t number) {
    for (const shape_description& s : shapes) {
        if (s.number == number) return &s;
        if (const shape_description* below = find_shape(s.children, number)) return below;
    }
    return nullptr;
}


} // namespace

// The script must fit what the plug-in asked, and the plug-in must keep
// the host's contracts. Between callbacks the preferences component
// keeps one reference to its dialog; every other reference must be back.
std::vector<std::string> contract_problems(sim::scene& sc) {
    std::vector<std::string> found;
    const std::string kept = "still held: dialog 0x40000011", once = "(1 reference)";
    for (const std::string& p : sc.problems()) {
        bool kept_dialog = p.compare(0, kept.size(), kept) == 0 && p.size() > kept.size() + once.size() &&
                           p.compare(p.size() - once.size(), once.size(), once) == 0;
        if (!kept_dialog && p.compare(0, 9, "scripted ") != 0)  // left-over answers: counted below
            found.push_back(p);
    }
    if (size_t left = sc.answers_left())
        found.push_back(std::to_string(left) + " scripted answer" + (left == 1 ? "" : "s") +
                        " left over (the plug-in asked less than the script answers)");
    return found;
}

std::vector<joint_sample> joint_samples(sim::scene& sc) {
    std::vector<joint_sample> out;
    for (sim::sim_shape* s : sc.all_joints()) {
        joint_sample j{s->num, s->name_utf8(), s->joint->value, s->joint->min, s->joint->max, {}};
        for (const sim::key_point& k : s->joint->keys) j.keys.emplace_back(k.time, k.value);
        // A child's limits hold where its flags say so; nobody else's do.
        const std::vector<uint8_t>* bytes = s->stream_bytes(child_record_id);
        const std::optional<child_record> r = bytes ? decode_child_record(*bytes) : std::nullopt;
        if (r && s->has_stream(child_tag_id)) {
            j.min_limited = (r->flags & flag_min_limited) != 0;
            j.max_limited = (r->flags & flag_max_limited) != 0;
        }
        out.push_back(std::move(j));
    }
    return out;
}

namespace {

class runner {
public:
    runner(const std::string& file, sim::scene& sc, sim::session& session, std::ostream& out, bool record,
           const std::vector<int32_t>& chosen, std::ostream* progress)
        : recording(chosen), file_(file), sc_(sc), session_(session), out_(out), record_(record),
          progress_(progress) {}

    void start() {
        session_.start_up();
        show_events();
        check("start_up");
    }

    void perform(const step_description& step, size_t index) {
        // Every shape the step names must be in the scene now; shapes made by
        // a copy have numbers of their own, so this is known only here.
        std::vector<sim::sim_shape*> shapes;
        for (int32_t n : step.numbers) {
            sim::sim_shape* s = sc_.by_number(n);
            const bool joint = s && s->joint;
            if (std::string bad = unfit_shape(step, n, s != nullptr, joint, s ? s->name_utf8() : ""); !bad.empty())
                throw stop{2, file_ + ": " + step_place(step, index) + ": " + bad};
            shapes.push_back(s);
        }

        // Where a stop is reported: the step's place in the file, as parse
        // errors name it, and its number in the transcript.
        std::string name = step.place + " (step " + std::to_string(index + 1) + ")";
        out_ << "step " << index + 1 << ": " << step.text << "\n";
        for (const sim::answer& a : step.answers) {
            if (a.kind == sim::answer::question)
                sc_.answer_question(a.ok);
            else
                sc_.answer_dialog(a.ok, a.items);
        }

        switch (step.kind) {
        case action::set:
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
        case action::play:
            play_frames(step, name);
            break;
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
        if (interrupted) throw stop{interrupted_status, "interrupted after " + name + "; no output written"};
    }

    // After the components are gone every reference must be back.
    void finish() {
        std::vector<std::string> problems = sc_.problems();
        if (!problems.empty()) throw stop{1, file_ + ": at the end: " + joined(problems)};
    }

    void show_joints() {
        for (sim::sim_shape* s : sc_.all_joints()) {
            const sim::motion_data& m = *s->joint;
            out_ << "joint " << s->num << " \"" << s->name_utf8() << "\" value=" << g9(m.value) << " min=" << g9(m.min)
                 << " max=" << g9(m.max) << " keys=";
            for (size_t i = 0; i < m.keys.size(); ++i)
                out_ << (i ? "," : "") << g9(m.keys[i].time) << ":" << g9(m.keys[i].value);
            out_ << "\n";
        }
    }

    plot_recording recording;

private:
    // Frames are recorded only for a plot, and only what changes.
    void play_frames(const step_description& step, const std::string& name) {
        std::vector<sim::sim_shape*> joints = sc_.all_joints();
        if (record_) recording.begin_play(samples());
        std::vector<float> values(joints.size());
        const int direction = step.last >= step.first ? 1 : -1;
        const long long count = std::llabs(static_cast<long long>(step.last) - step.first) + 1;
        const bool show_progress = progress_ && count >= 10000;
        long long done = 0;
        for (long long f = step.first;; f += direction) {
            move_time(static_cast<float>(f));
            if (record_) {
                for (size_t i = 0; i < joints.size(); ++i) values[i] = joints[i]->joint->value;
                recording.add_frame(f, values);
            }
            show_events();
            check(name + ", frame " + std::to_string(f));
            if (interrupted) {
                if (show_progress) *progress_ << "\n" << std::flush;
                throw stop{interrupted_status,
                           "interrupted at " + name + ", frame " + std::to_string(f) + "; no output written"};
            }
            if (show_progress && ++done % 1000 == 0)
                *progress_ << "\rtendrel run: " << name << ": frame " << f << " (" << done << " of " << count << ")"
                           << std::flush;
            if (f == step.last) break;
        }
        if (show_progress) *progress_ << "\n" << std::flush;
        if (record_) recording.see(samples());
    }

    void show_events() {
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
        std::vector<std::string> found = contract_problems(sc_);
        // An answer that does not fit its item is bad input, like a field of
        // the wrong type in the file.
        if (!found.empty()) throw stop{sc_.unfit_answers ? 2 : 1, file_ + ": " + what + ": " + joined(found)};
    }

    // The host moves its time first (every joint with key points follows
    // them), then tells the plug-in.
    void move_time(float frame) {
        sc_.set_current_time(frame);
        session_.sequence_changed(frame, sc_.all_joints());
    }

    std::vector<joint_sample> samples() { return joint_samples(sc_); }

    std::string file_;
    sim::scene& sc_;
    sim::session& session_;
    std::ostream& out_;
    bool record_;
    std::ostream* progress_;
    size_t shown_ = 0;
};

// What the scene asks of the run that the file alone decides: plays of a
// sane length, the shapes the steps name (until the first copy, whose
// shapes get their numbers from the host), the joints to plot.
std::string unfit_scene(const scene_description& scene, const run_options& o, const std::string& file) {
    bool plays = false;
    for (const step_description& s : scene.steps) {
        if (s.kind != action::play) continue;
        plays = true;
        const long long count = std::llabs(static_cast<long long>(s.last) - s.first) + 1;
        if (count > max_play_frames)
            return file + ": " + s.place + ".play: [" + std::to_string(s.first) + ", " + std::to_string(s.last) +
                   "] covers " + std::to_string(count) + " frames; a play covers at most " +
                   std::to_string(max_play_frames);
    }
    if ((!o.csv.empty() || !o.svg.empty()) && !plays)
        return file + ": --csv and --svg plot a \"play\" step, and the scene has none";
    for (size_t i = 0; i < scene.steps.size() && (i == 0 || scene.steps[i - 1].kind != action::copy); ++i)
        for (int32_t n : scene.steps[i].numbers) {
            const shape_description* s = find_shape(scene.shapes, n);
            if (std::string bad = unfit_shape(scene.steps[i], n, s, s && s->motion, s ? s->name : ""); !bad.empty())
                return file + ": " + step_place(scene.steps[i], i) + ": " + bad;
        }
    if (!o.plot_joints.empty() && o.csv.empty() && o.svg.empty())
        return "--plot-joints chooses the joints of --csv and --svg, and neither is given";
    for (size_t i = 0; i < o.plot_joints.size(); ++i) {
        const int32_t n = o.plot_joints[i];
        if (const shape_description* s = find_shape(scene.shapes, n); !s || !s->motion)
            return "--plot-joints: no joint numbered " + std::to_string(n) + " in " + file;
        if (std::find(o.plot_joints.begin(), o.plot_joints.begin() + static_cast<long>(i), n) !=
            o.plot_joints.begin() + static_cast<long>(i))
            return "--plot-joints: joint " + std::to_string(n) + " given twice";
    }
    return {};
}

struct outputs {
    std::vector<std::unique_ptr<output_file>> all;
    output_file *save = nullptr, *csv = nullptr, *svg = nullptr;
};

// One more output, checked (its temporary file made) against the scene and
// the outputs before it; why not, or "".
std::string add_output(const std::string& option, const std::string& target, const scene_source& scene,
                       std::vector<std::unique_ptr<output_file>>& all) {
    auto f = std::make_unique<output_file>(option, target);
    std::string bad = f->open();
    if (bad.empty()) bad = f->clash(scene);
    for (const auto& other : all)
        if (bad.empty()) bad = f->clash(*other);
    if (!bad.empty()) return option + " " + target + ": " + bad;
    all.push_back(std::move(f));
    return {};
}

// Every output is checked, and its temporary file made, before the run.
std::string open_outputs(const run_options& o, outputs& to) {
    const scene_source scene = scene_source_of(o.scene);
    for (auto [option, target, slot] : {std::tuple{"--save", &o.save, &to.save}, std::tuple{"--csv", &o.csv, &to.csv},
                                        std::tuple{"--svg", &o.svg, &to.svg}}) {
        if (target->empty()) continue;
        if (std::string bad = add_output(option, *target, scene, to.all); !bad.empty()) return bad;
        *slot = to.all.back().get();
    }
    return {};
}

scene_description read_scene(const run_options& o) {
    if (o.scene != "-") return load_scene(o.scene);
    std::ostringstream text;
    text << std::cin.rdbuf();
    return parse_scene(text.str());
}

// Plays the scene; the runner holds the recording afterwards.
int play(const run_options& o, const std::string& file, const scene_description& scene, sim::scene& sc,
         std::optional<runner>& steps, std::ostream& transcript, std::ostream& err) {
    std::unique_ptr<sim::plugin_library> library;
    try {
        library = std::make_unique<sim::plugin_library>(o.plugin.empty() ? sim::default_plugin_path() : o.plugin);
    } catch (const std::exception& e) {
        err << "tendrel run: " << e.what() << "\n";
        return 2;
    }
    try {
        {
            sim::session session(library->create_interface, sc);
            const bool record = !o.csv.empty() || !o.svg.empty();
            steps.emplace(file, sc, session, transcript, record, o.plot_joints, o.progress ? &err : nullptr);
            if (record) steps->recording.open();
            steps->start();
            for (size_t i = 0; i < scene.steps.size(); ++i) steps->perform(scene.steps[i], i);
        }
        steps->finish();
    } catch (const stop& s) {
        transcript.flush();
        err << "tendrel run: " << s.message << "\n";
        return s.status;
    } catch (const recording_error& e) {
        transcript.flush();
        err << "tendrel run: " << e.what() << "\n";
        return 2;
    }
    steps->show_joints();
    transcript.flush();
    return 0;
}

// One output written whole: its text piece by piece.
std::string write_output(output_file& f, const std::function<void(text_sink&)>& text, std::ostream& out,
                         std::ostream& err) {
    if (std::string bad = f.begin(out, err); !bad.empty()) return bad;
    try {
        text(f);
    } catch (const interruption&) {
        // Told by the caller, which knows what was written before.
    }
    return f.finish();
}

// Replaced files are filled first, then direct outputs written; the
// replaced files take their targets' places only when every output was
// written. What failed is said, and what was written all the same.
int write_all(const std::string& command, const std::vector<output_file*>& files,
              const std::function<void(output_file&, text_sink&)>& text, std::ostream& out, std::ostream& err) {
    std::vector<output_file*> order;
    for (bool direct : {false, true})
        for (output_file* f : files)
            if (f->direct() == direct) order.push_back(f);
    std::vector<std::string> written;
    auto failed = [&](const output_file& f, const std::string& bad) {
        err << "tendrel " << command << ": " << f.option() << " " << f.target() << ": " << bad << "\n";
        if (!written.empty()) err << "tendrel " << command << ": written all the same: " << joined(written) << "\n";
        return interrupted ? interrupted_status : 2;
    };
    for (output_file* f : order) {
        const std::string bad = write_output(*f, [&](text_sink& sink) { text(*f, sink); }, out, err);
        if (interrupted && !f->direct()) {
            err << "tendrel " << command << ": interrupted; no output written\n";
            return interrupted_status;
        }
        if (interrupted) return failed(*f, "interrupted while it was written");
        if (!bad.empty()) return failed(*f, bad);
        if (f->direct()) written.push_back(f->option() + " " + f->target());
    }
    for (output_file* f : order) {
        if (f->direct()) continue;
        if (std::string bad = f->commit(); !bad.empty()) return failed(*f, bad);
        written.push_back(f->option() + " " + f->target());
    }
    return 0;
}

} // namespace

static int run_guarded(const run_options& o, std::ostream& out, std::ostream& err) {
    const std::string file = o.scene == "-" ? "standard input" : o.scene;
    scene_description scene;
    try {
        scene = read_scene(o);
    } catch (const scene_error& e) {
        err << "tendrel run: " << file << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
        return 2;
    }
    for (const std::string& w : load_warnings(scene)) err << "tendrel run: " << file << ": warning: " << w << "\n";
    outputs to;
    std::string bad = unfit_scene(scene, o, file);
    if (bad.empty()) bad = open_outputs(o, to);
    if (!bad.empty()) {
        err << "tendrel run: " << bad << "\n";
        return 2;
    }
    // Standard output holds the file asked for alone; the transcript goes
    // beside the complaints.
    const bool to_output =
        std::any_of(to.all.begin(), to.all.end(), [](const auto& f) { return f->standard_output(); });
    std::ostream& transcript = to_output ? err : out;

    sim::scene sc;
    build_scene(scene, sc);
    std::optional<runner> steps;
    if (const int status = play(o, file, scene, sc, steps, transcript, err); status != 0) return status;

    const std::string title = o.scene == "-" ? "standard input" : files::file_name(o.scene);
    std::vector<output_file*> files;
    for (const auto& f : to.all) files.push_back(f.get());
    return write_all(
        "run", files,
        [&](output_file& f, text_sink& sink) {
            if (&f == to.save) sink.put(save_scene(capture_scene(sc)));
            if (&f == to.csv) plot_csv(steps->recording, o.plot_joints, sink);
            if (&f == to.svg) sink.put(plot_svg(steps->recording, title, o.plot_joints));
        },
        out, err);
}

int run_scene_file(const run_options& o, std::ostream& out, std::ostream& err) {
    const interrupt_guard guard;
    try {
        return run_guarded(o, out, err);
    } catch (const interruption&) {
        err << "tendrel run: interrupted; no output written\n";
        return interrupted_status;
    }
}

int write_outputs(const std::string& command, const std::string& scene, const std::vector<output_request>& requests,
                  std::ostream& out, std::ostream& err) {
    const interrupt_guard guard;
    const scene_source source = scene_source_of(scene);
    std::vector<std::unique_ptr<output_file>> all;
    for (const output_request& r : requests)
        if (std::string bad = add_output(r.option, r.target, source, all); !bad.empty()) {
            err << "tendrel " << command << ": " << bad << "\n";
            return 2;
        }
    std::vector<output_file*> files;
    for (const auto& f : all) files.push_back(f.get());
    try {
        return write_all(
            command, files,
            [&](output_file& f, text_sink& sink) {
                for (size_t i = 0; i < files.size(); ++i)
                    if (files[i] == &f) sink.put(requests[i].text());
            },
            out, err);
    } catch (const interruption&) {
        err << "tendrel " << command << ": interrupted; no output written\n";
        return interrupted_status;
    }
}

} // namespace tendrel::run
