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
#include <sstream>
#include <atomic>
#include <csignal>
#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "links/codec.h"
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

// Ctrl-C and SIGTERM end a run between frames, between steps and between
// writes, so that every temporary file can go; the handler only says so.
std::atomic<bool> interrupted{false};

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}
extern "C" void on_signal(int) { interrupted = true; }

class interrupt_guard {
public:
    interrupt_guard() {
        interrupted = false;
        SetConsoleCtrlHandler(on_console_event, TRUE);
        old_ = std::signal(SIGTERM, on_signal);
    }
    ~interrupt_guard() {
        SetConsoleCtrlHandler(on_console_event, FALSE);
        std::signal(SIGTERM, old_);
    }

private:
    void (*old_)(int);
};
#else
extern "C" void on_signal(int) { interrupted = true; }

class interrupt_guard {
public:
    interrupt_guard() {
        interrupted = false;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a write blocked on a FIFO returns, and the run stops.
        action.sa_flags = 0;
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~interrupt_guard() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }

private:
    struct sigaction old_int_ {}, old_term_ {};
};
#endif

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

constexpr int interrupted_status = 130;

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
                if (interrupted) {
                    if (show_progress) *progress_ << "\n" << std::flush;
                    throw stop{interrupted_status, "interrupted at " + name + ", frame " + std::to_string(f) +
                                                       "; no output written"};
                }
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

// An output. A plain file (new, or one the user may write) is written to a
// temporary file with a unique name beside it, created before the run (so
// that a path that cannot be written fails first), filled after the run and
// renamed over the target only when every output is ready; the file keeps
// its mode. Left unrenamed, the temporary file is removed. A symbolic link
// is followed, so that its target is what gets replaced. What is not a plain
// file (a device, a FIFO, a socket) and `-`, standard output, cannot be
// replaced: they are written directly, last.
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
    bool direct() const { return kind_ != kind::replaced; }
    bool standard_output() const { return kind_ == kind::standard_output; }

    // An empty answer: the output can be written (a replaced file's
    // temporary file is there).
    std::string open() {
        namespace fs = std::filesystem;
        if (target_ == "-") {
            kind_ = kind::standard_output;
            return {};
        }
        path_ = fs::path(target_);
        std::error_code ec;
        // Links are followed by hand: a dangling one names the file to create.
        for (int hops = 0; fs::is_symlink(path_, ec); ++hops) {
            if (hops == 40) return "cannot be written (too many levels of symbolic links)";
            const fs::path to = fs::read_symlink(path_, ec);
            if (ec) return "cannot be written (" + ec.message() + ")";
            path_ = to.is_absolute() ? to : path_.parent_path() / to;
        }
        const fs::file_status status = fs::status(path_, ec);
        if (fs::is_directory(status)) return "is a folder";
        if (fs::exists(status)) {
            if (::access(path_.string().c_str(), writable) != 0)
                return std::string("cannot be written (") + std::strerror(errno) + ")";
            if (!fs::is_regular_file(status)) {
                kind_ = kind::device;
                return {};
            }
#if !defined(_WIN32)
            struct stat st;
            if (::stat(path_.string().c_str(), &st) == 0) {
                mode_ = st.st_mode & 07777;
                owner_ = st.st_uid;
                group_ = st.st_gid;
                keep_mode_ = true;
            }
#endif
        }
        std::string folder = path_.has_parent_path() ? path_.parent_path().string() : ".";
        std::random_device seed;
        std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char tag[32];
            std::snprintf(tag, sizeof tag, ".%016llx.tmp", static_cast<unsigned long long>(random()));
            std::string candidate = (fs::path(folder) / ("." + path_.filename().string() + tag)).string();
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

    // Fills the temporary file, or writes a direct output; an empty answer
    // when it went well. A direct write stops at an interruption.
    std::string fill(const std::string& text, std::ostream& out) {
        if (kind_ == kind::standard_output) {
            for (size_t at = 0; at < text.size() && !interrupted; at += chunk)
                out.write(text.data() + at, static_cast<std::streamsize>(std::min(chunk, text.size() - at)));
            out.flush();
            return out ? std::string() : "cannot be written";
        }
        if (kind_ == kind::device) {
#if defined(_WIN32)
            fd_ = ::_open(path_.string().c_str(), _O_WRONLY | _O_BINARY);
#else
            fd_ = ::open(path_.string().c_str(), O_WRONLY | O_CLOEXEC);
#endif
            // A FIFO without a reader waits in open(); an interruption ends it.
            if (fd_ < 0) return interrupted ? std::string() : std::string("cannot be written (") + std::strerror(errno) + ")";
        }
        size_t at = 0;
        while (at < text.size() && !interrupted) {
            auto n = ::write(fd_, text.data() + at, static_cast<unsigned>(std::min(text.size() - at, chunk)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::string("cannot be written (") + std::strerror(errno) + ")";
            at += static_cast<size_t>(n);
        }
#if !defined(_WIN32)
        // The replaced file keeps its mode, and its owner where that is allowed.
        if (keep_mode_) {
            if (::fchown(fd_, owner_, group_) != 0) {
            }
            if (::fchmod(fd_, mode_) != 0) return std::string("cannot be written (") + std::strerror(errno) + ")";
        }
#endif
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::string("cannot be written (") + std::strerror(errno) + ")";
        return {};
    }

    std::string commit() {
        if (kind_ != kind::replaced) return {};
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::rename(temporary_, path_, ec);
        if (ec && fs::exists(path_)) {
            // A rename that will not replace a file (some Windows file systems).
            std::error_code ignored;
            fs::remove(path_, ignored);
            ec.clear();
            fs::rename(temporary_, path_, ec);
        }
        if (ec) return "cannot be written (" + ec.message() + ")";
        temporary_.clear();
        return {};
    }

private:
    enum class kind { replaced, device, standard_output };
    static constexpr size_t chunk = 1 << 16;
#if defined(_WIN32)
    static constexpr int writable = 2;
#else
    static constexpr int writable = W_OK;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
#endif
    std::string option_, target_, temporary_;
    std::filesystem::path path_;
    kind kind_ = kind::replaced;
    bool keep_mode_ = false;
    int fd_ = -1;
};

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    if (a == "-" || b == "-") return a == b;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

} // namespace

int run_scene_file(const run_options& o, std::ostream& out, std::ostream& err) {
    const interrupt_guard guard;
    // "-": the scene comes from standard input.
    const bool from_input = o.scene == "-";
    const std::string file = from_input ? "standard input" : o.scene;
    scene_description scene;
    try {
        if (from_input) {
            std::ostringstream text;
            text << std::cin.rdbuf();
            scene = parse_scene(text.str());
        } else {
            scene = load_scene(o.scene);
        }
    } catch (const scene_error& e) {
        err << "tendrel run: " << file << ": " << (e.place.empty() ? "" : e.place + ": ") << e.what() << "\n";
        return 2;
    }
    for (const std::string& w : load_warnings(scene)) err << "tendrel run: " << file << ": warning: " << w << "\n";
    bool plays = false;
    for (const step_description& s : scene.steps) {
        if (s.kind != action::play) continue;
        plays = true;
        const long long count = std::llabs(static_cast<long long>(s.last) - s.first) + 1;
        if (count > max_play_frames) {
            err << "tendrel run: " << file << ": " << s.place << ".play: [" << s.first << ", " << s.last
                << "] covers " << count << " frames; a play covers at most " << max_play_frames << "\n";
            return 2;
        }
    }
    if ((!o.csv.empty() || !o.svg.empty()) && !plays) {
        err << "tendrel run: " << file << ": --csv and --svg plot a \"play\" step, and the scene has none\n";
        return 2;
    }

    // The shapes the steps name, as far as the file decides them: until the
    // first copy (whose shapes get their numbers from the host).
    for (size_t i = 0; i < scene.steps.size() && (i == 0 || scene.steps[i - 1].kind != action::copy); ++i)
        for (int32_t n : scene.steps[i].numbers) {
            const shape_description* s = find_shape(scene.shapes, n);
            if (std::string bad = unfit_shape(scene.steps[i], n, s, s && s->motion, s ? s->name : ""); !bad.empty()) {
                err << "tendrel run: " << file << ": " << step_place(scene.steps[i], i) << ": " << bad << "\n";
                return 2;
            }
        }
    for (int32_t n : o.plot_joints)
        if (const shape_description* s = find_shape(scene.shapes, n); !s || !s->motion) {
            err << "tendrel run: --plot-joints: no joint numbered " << n << " in " << file << "\n";
            return 2;
        }

    // Every output is checked, and its temporary file made, before the run.
    std::vector<std::unique_ptr<output_file>> outputs;
    output_file *save = nullptr, *csv = nullptr, *svg = nullptr;
    for (auto [option, target, slot] : {std::tuple{"--save", &o.save, &save}, std::tuple{"--csv", &o.csv, &csv},
                                        std::tuple{"--svg", &o.svg, &svg}}) {
        if (target->empty()) continue;
        if (!from_input && same_file(*target, o.scene)) {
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
    bool to_output = false;
    for (const auto& f : outputs) {
        std::string bad = f->open();
        if (!bad.empty()) {
            err << "tendrel run: " << f->option() << " " << f->target() << ": " << bad << "\n";
            return 2;
        }
        to_output = to_output || f->standard_output();
    }
    // Standard output holds the file asked for alone; the transcript goes
    // beside the complaints.
    std::ostream& transcript = to_output ? err : out;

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
            steps.emplace(file, sc, session, transcript, csv || svg, o.progress ? &err : nullptr);
            steps->start();
            for (size_t i = 0; i < scene.steps.size(); ++i) steps->perform(scene.steps[i], i);
        }
        steps->finish();
    } catch (const stop& s) {
        transcript.flush();
        err << "tendrel run: " << s.message << "\n";
        return s.status;
    }
    steps->show_joints();
    transcript.flush();

    const std::string title = from_input ? "standard input" : std::filesystem::path(o.scene).filename().string();
    const std::pair<output_file*, std::function<std::string()>> contents[] = {
        {save, [&] { return save_scene(capture_scene(sc)); }},
        {csv, [&] { return plot_csv(steps->recording, o.plot_joints); }},
        {svg, [&] { return plot_svg(steps->recording, title, o.plot_joints); }},
    };
    auto failed = [&](const output_file& f, const std::string& bad) {
        err << "tendrel run: " << f.option() << " " << f.target() << ": " << bad << "\n";
        return 2;
    };
    // Files that are replaced first, all or none; then what is written
    // directly, which cannot be taken back.
    for (const auto& [f, text] : contents) {
        if (interrupted) break;
        if (!f || f->direct()) continue;
        if (std::string bad = f->fill(text(), out); !bad.empty()) return failed(*f, bad);
    }
    if (interrupted) {
        err << "tendrel run: interrupted; no output written\n";
        return interrupted_status;
    }
    for (const auto& f : outputs)
        if (std::string bad = f->commit(); !bad.empty()) return failed(*f, bad);
    for (const auto& [f, text] : contents) {
        if (!f || !f->direct()) continue;
        if (std::string bad = f->fill(text(), out); !bad.empty()) return failed(*f, bad);
        if (interrupted) {
            err << "tendrel run: " << f->option() << " " << f->target() << ": interrupted while it was written\n";
            return interrupted_status;
        }
    }
    return 0;
}

int write_outputs(const std::string& command, const std::string& scene, const std::vector<output_request>& requests,
                  std::ostream& out, std::ostream& err) {
    const interrupt_guard guard;
    std::vector<std::unique_ptr<output_file>> files;
    auto failed = [&](const std::string& option, const std::string& target, const std::string& bad) {
        err << "tendrel " << command << ": " << option << " " << target << ": " << bad << "\n";
        return 2;
    };
    for (const output_request& r : requests) {
        if (scene != "-" && same_file(r.target, scene)) return failed(r.option, r.target, "is the scene file itself");
        for (const auto& other : files)
            if (same_file(other->target(), r.target))
                return failed(r.option, r.target, "is also the file of " + other->option());
        files.push_back(std::make_unique<output_file>(r.option, r.target));
        if (std::string bad = files.back()->open(); !bad.empty()) return failed(r.option, r.target, bad);
    }
    // Replaced files first, all or none; then the direct ones.
    for (bool direct : {false, true}) {
        for (size_t i = 0; i < files.size() && !interrupted; ++i)
            if (files[i]->direct() == direct)
                if (std::string bad = files[i]->fill(requests[i].text(), out); !bad.empty())
                    return failed(files[i]->option(), files[i]->target(), bad);
        if (interrupted) {
            err << "tendrel " << command << ": interrupted; no output written\n";
            return interrupted_status;
        }
        for (const auto& f : files)
            if (!direct)
                if (std::string bad = f->commit(); !bad.empty()) return failed(f->option(), f->target(), bad);
    }
    return 0;
}

} // namespace tendrel::run
