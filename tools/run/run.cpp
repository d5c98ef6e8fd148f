#include "tools/run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <filesystem>
#include <functional>
#include <tuple>
#include <iostream>
#include <memory>
#include <optional>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "simhost/plugin_loader.h"
#include "tools/run/run_formulas.h"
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

class runner {
public:
    runner(const std::string& file, sim::scene& sc, sim::session& session, std::ostream& out, bool record,
           std::ostream* progress)
        : file_(file), sc_(sc), session_(session), out_(out), record_(record), progress_(progress) {}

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
        for (int32_t n : step.numbers) {
            sim::sim_shape* s = sc_.by_number(n);
            if (!s) throw stop{2, file_ + ": " + where + ": no shape numbered " + std::to_string(n) + " in the scene"};
            if ((step.kind == action::set || step.kind == action::drag) && !s->joint)
                throw stop{2, file_ + ": " + where + ": shape " + std::to_string(n) + " (\"" + s->name_utf8() +
                                  "\") has no joint value"};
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
        case action::play: {
            // Frames are recorded only for a plot: a long play stays small.
            if (record_) recording.begin_play(samples());
            int direction = step.last >= step.first ? 1 : -1;
            const long long count = std::llabs(static_cast<long long>(step.last) - step.first) + 1;
            const bool show_progress = progress_ && count >= 10000;
            long long done = 0;
            for (long long f = step.first;; f += direction) {
                move_time(static_cast<float>(f));
                if (record_) recording.add_frame(static_cast<float>(f), samples());
                show_events();
                check(name + ", frame " + std::to_string(f));
                if (show_progress && ++done % 1000 == 0)
                    *progress_ << "\rtendrel run: " << name << ": frame " << f << " (" << done << " of " << count
                               << ")" << std::flush;
                if (f == step.last) break;
            }
            if (show_progress) *progress_ << "\n" << std::flush;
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
        std::vector<std::string> found;
        const std::string kept = "still held: dialog 0x40000011", once = "(1 reference)";
        for (const std::string& p : sc_.problems()) {
            bool kept_dialog = p.compare(0, kept.size(), kept) == 0 && p.size() > kept.size() + once.size() &&
                               p.compare(p.size() - once.size(), once.size(), once) == 0;
            if (!kept_dialog && p.compare(0, 9, "scripted ") != 0)  // left-over answers: counted below
                found.push_back(p);
        }
        if (size_t left = sc_.answers_left())
            found.push_back(std::to_string(left) + " scripted answer" + (left == 1 ? "" : "s") +
                            " left over (the plug-in asked less than the script answers)");
        if (!found.empty()) throw stop{1, file_ + ": " + what + ": " + joined(found)};
    }

    // The host moves its time first (every joint with key points follows
    // them), then tells the plug-in.
    void move_time(float frame) {
        sc_.set_current_time(frame);
        session_.sequence_changed(frame, sc_.all_joints());
    }

    std::vector<joint_sample> samples() {
        std::vector<joint_sample> out;
        for (sim::sim_shape* s : sc_.all_joints()) {
            joint_sample j{s->num, s->name_utf8(), s->joint->value, s->joint->min, s->joint->max, {}};
            for (const sim::key_point& k : s->joint->keys) j.keys.emplace_back(k.time, k.value);
            out.push_back(std::move(j));
        }
        return out;
    }

    std::string file_;
    sim::scene& sc_;
    sim::session& session_;
    std::ostream& out_;
    bool record_;
    std::ostream* progress_;
    size_t shown_ = 0;
};

// An output file: a temporary file with a unique name beside it, created
// before the run (so that a path that cannot be written fails first), filled
// after the run and renamed over the target only when every output is
// ready. Left unrenamed, it is removed.
class output_file {
public:
    output_file(std::string option, std::string target) : option_(std::move(option)), target_(std::move(target)) {}
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
        }
    }

    const std::string& option() const { return option_; }
    const std::string& target() const { return target_; }

    // An empty answer: the temporary file is there.
    std::string open() {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (fs::is_directory(target_, ec)) return "is a folder";
        fs::path path(target_);
        std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        std::random_device seed;
        std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char tag[32];
            std::snprintf(tag, sizeof tag, ".%016llx.tmp", static_cast<unsigned long long>(random()));
            std::string candidate = (fs::path(folder) / ("." + path.filename().string() + tag)).string();
#if defined(_WIN32)
            int fd = ::_open(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
            if (fd >= 0) {
                fd_ = fd;
                temporary_ = candidate;
                return {};
            }
            error = errno;
            if (error != EEXIST) break;
        }
        return std::string("cannot be written (") + std::strerror(error) + ")";
    }

    // Fills the temporary file; an empty answer when it went well.
    std::string fill(const std::string& text) {
        size_t at = 0;
        while (at < text.size()) {
            auto n = ::write(fd_, text.data() + at, static_cast<unsigned>(std::min<size_t>(text.size() - at, 1 << 20)));
            if (n <= 0) return std::string("cannot be written (") + std::strerror(errno) + ")";
            at += static_cast<size_t>(n);
        }
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::string("cannot be written (") + std::strerror(errno) + ")";
        return {};
    }

    std::string commit() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (ec && fs::exists(target_)) {
            // A rename that will not replace a file (some Windows file systems).
            std::error_code ignored;
            fs::remove(target_, ignored);
            ec.clear();
            fs::rename(temporary_, target_, ec);
        }
        if (ec) return "cannot be written (" + ec.message() + ")";
        temporary_.clear();
        return {};
    }

private:
    std::string option_, target_, temporary_;
    int fd_ = -1;
};

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

} // namespace

int run_scene_file(const run_options& o, std::ostream& out, std::ostream& err) {
    scene_description scene;
    try {
        scene = load_scene(o.scene);
    } catch (const scene_error& e) {
        err << "tendrel run: " << o.scene << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
        return 2;
    }
    for (const std::string& w : scene.warnings) err << "tendrel run: " << o.scene << ": warning: " << w << "\n";
    for (const std::string& w : check_formulas(scene)) err << "tendrel run: " << o.scene << ": warning: " << w << "\n";
    bool plays = false;
    for (const step_description& s : scene.steps) {
        if (s.kind != action::play) continue;
        plays = true;
        const long long count = std::llabs(static_cast<long long>(s.last) - s.first) + 1;
        if (count > max_play_frames) {
            err << "tendrel run: " << o.scene << ": " << s.place << ".play: [" << s.first << ", " << s.last
                << "] covers " << count << " frames; a play covers at most " << max_play_frames << "\n";
            return 2;
        }
    }
    if ((!o.csv.empty() || !o.svg.empty()) && !plays) {
        err << "tendrel run: " << o.scene << ": --csv and --svg plot a \"play\" step, and the scene has none\n";
        return 2;
    }

    // Every output is checked, and its temporary file made, before the run.
    std::vector<std::unique_ptr<output_file>> outputs;
    output_file *save = nullptr, *csv = nullptr, *svg = nullptr;
    for (auto [option, target, slot] : {std::tuple{"--save", &o.save, &save}, std::tuple{"--csv", &o.csv, &csv},
                                        std::tuple{"--svg", &o.svg, &svg}}) {
        if (target->empty()) continue;
        if (same_file(*target, o.scene)) {
            err << "tendrel run: " << option << " " << *target
                << ": is the scene file itself (a saved scene has no steps); save to another file\n";
            return 2;
        }
        for (const auto& other : outputs)
            if (same_file(other->target(), *target)) {
                err << "tendrel run: " << option << " " << *target << ": is also the file of " << other->option()
                    << "\n";
                return 2;
            }
        outputs.push_back(std::make_unique<output_file>(option, *target));
        *slot = outputs.back().get();
    }
    for (const auto& f : outputs) {
        std::string bad = f->open();
        if (!bad.empty()) {
            err << "tendrel run: " << f->option() << " " << f->target() << ": " << bad << "\n";
            return 2;
        }
    }

    sim::scene sc;
    build_scene(scene, sc);
    std::unique_ptr<sim::plugin_library> library;
    try {
        library = std::make_unique<sim::plugin_library>(o.plugin.empty() ? sim::default_plugin_path() : o.plugin);
    } catch (const std::exception& e) {
        err << "tendrel run: " << e.what() << "\n";
        return 2;
    }

    std::optional<runner> steps;
    try {
        {
            sim::session session(library->create_interface, sc);
            steps.emplace(o.scene, sc, session, out, csv || svg, o.progress ? &err : nullptr);
            steps->start();
            for (size_t i = 0; i < scene.steps.size(); ++i) steps->perform(scene.steps[i], i);
        }
        steps->finish();
    } catch (const stop& s) {
        out.flush();
        err << "tendrel run: " << s.message << "\n";
        return s.status;
    }
    steps->show_joints();
    out.flush();

    std::string title = std::filesystem::path(o.scene).filename().string();
    const std::pair<output_file*, std::function<std::string()>> contents[] = {
        {save, [&] { return save_scene(capture_scene(sc)); }},
        {csv, [&] { return plot_csv(steps->recording); }},
        {svg, [&] { return plot_svg(steps->recording, title); }},
    };
    for (const auto& [file, text] : contents) {
        if (!file) continue;
        std::string bad = file->fill(text());
        if (!bad.empty()) {
            err << "tendrel run: " << file->option() << " " << file->target() << ": " << bad << "\n";
            return 2;
        }
    }
    for (const auto& f : outputs) {
        std::string bad = f->commit();
        if (!bad.empty()) {
            err << "tendrel run: " << f->option() << " " << f->target() << ": " << bad << "\n";
            return 2;
        }
    }
    return 0;
}

} // namespace tendrel::run
