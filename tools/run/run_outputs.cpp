/*
 * Carries an output from its name on the command line to a file on disk or an open stream. open()
 * settles the kind and, for a file to be replaced, makes the temporary one; clash() then compares
 * the identities that open() stored. Writing runs through begin(), put() and finish(), with text
 * gathered in a buffer that flush() empties, and commit() comes last and renames the temporary
 * file over its target. The first failure stays in error_ and makes later put() calls answer
 * false. An interruption stops the writing without an error text, so a caller has to look at
 * `interrupted` as well.
 */
#include "tools/run/run_outputs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <thread>
#include <unistd.h>
#endif

#include "tools/files.h"
#include "tools/run/run_interrupt.h"

namespace tendrel::run {

namespace fs = std::filesystem;

namespace {

// Both the buffer size at which put() flushes and the most bytes handed to a single write().
constexpr size_t chunk = 1 << 16;

std::string because(int error) { return std::string("cannot be written (") + std::strerror(error) + ")"; }

// The descriptor a name stands for (/dev/stdout, /dev/fd/3,
// /proc/self/fd/3), or -1: such a name is that descriptor, whatever it is
// open on, and following its link would replace what the shell opened.
int descriptor_named(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return -1;
#else
    if (name == "/dev/stdin") return 0;
    if (name == "/dev/stdout") return 1;
    if (name == "/dev/stderr") return 2;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(folder);
        // At least one and at most nine characters may follow the folder, so atoi cannot overflow
        // an int. "/dev/fd/3" gives 3; "/dev/fd/" fails here and "/dev/fd/3x" fails the digit test
        // below.
        if (name.compare(0, n, folder) != 0 || name.size() == n || name.size() > n + 9) continue;
        if (!std::all_of(name.begin() + static_cast<long>(n), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        return std::atoi(name.c_str() + n);
    }
    return -1;
#endif
}

std::optional<file_id> id_of(const struct stat& st) {
#if defined(_WIN32)
    (void)st;
    return std::nullopt;  // no inode numbers there
#else
    // Terminals, pipes and devices get no id, so two outputs may both name /dev/null, say, without
    // their ids clashing.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return file_id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
#endif
}

std::optional<file_id> id_of_path(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return std::nullopt;
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return id_of(st);
#endif
}

// Absolute, its folder made canonical, then the name: one spelling for a
// file whether it exists or not.
std::string resolved(const std::string& name) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(files::path_of(name), ec);
    if (ec) return name;
    // weakly_canonical resolves the part of the folder that exists and keeps the rest as written,
    // so a target in a folder still to be made has a key too.
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    return files::utf8_of(ec ? absolute.lexically_normal() : (folder / absolute.filename()).lexically_normal());
}

} // namespace

scene_source scene_source_of(const std::string& scene) {
    scene_source s;
    s.from_input = scene == "-";
    if (!s.from_input) {
        s.id = id_of_path(scene);
        s.key = resolved(scene);
    } else {
        // Standard input may be redirected from a plain file. Its id then lets clash() catch an
        // output aimed at that same file, although no path is known and the key stays empty.
        struct stat st;
        if (::fstat(0, &st) == 0) s.id = id_of(st);
    }
    return s;
}

output_file::output_file(std::string option, std::string target)
    : option_(std::move(option)), target_(std::move(target)) {}

output_file::~output_file() {
    // A descriptor the shell opened is left open. A temporary name still set here means that
    // commit() did not succeed, so the half-made file goes and the target stays as it was.
    if (fd_ >= 0 && fd_ != descriptor_) ::close(fd_);
    if (!temporary_.empty()) files::remove_quietly(temporary_);
}

std::string output_file::open() {
    if (target_ == "-") return open_descriptor(1);
    if (const int fd = descriptor_named(target_); fd >= 0) return open_descriptor(fd);
    return open_path();
}

std::string output_file::open_descriptor(int fd) {
#if !defined(_WIN32)
    // Doubles as a test that the descriptor is open at all: fcntl fails with EBADF when it is not.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return because(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) return "cannot be written (open for reading only)";
    struct stat st;
    if (::fstat(fd, &st) == 0) id_ = id_of(st);
#endif
    descriptor_ = fd;
    kind_ = fd == 1 ? kind::standard_output : fd == 2 ? kind::standard_error : kind::descriptor;
    return {};
}

std::string output_file::open_path() {
    if (const std::string device = files::device_of(target_); !device.empty()) return open_device(device);
    // A link can lead to a descriptor's name. follow_links() has then changed the kind and nothing
    // is left to open here.
    if (std::string bad = follow_links(); !bad.empty() || kind_ != kind::replaced) return bad;
    key_ = resolved(path_);
    std::error_code ec;
    const fs::file_status status = fs::status(files::path_of(path_), ec);
    if (fs::is_directory(status)) return "is a folder";
    if (!fs::exists(status)) return make_temporary();
    if (!files::may_write(path_)) return because(errno);
    // A FIFO or device is not opened yet, since opening a FIFO can block; fd_ stays -1 until
    // begin() reaches wait_for_reader().
    if (!fs::is_regular_file(status)) {
        kind_ = kind::device;
        return {};
    }
    // Asked before the temporary file is made, so a refusal leaves nothing behind in the folder.
    if (std::string linked = keep_attributes(); !linked.empty()) return linked;
    const std::string bad = make_temporary();
    if (!bad.empty() && (errno == EACCES || errno == EPERM))
        return "cannot be replaced: its folder " + files::utf8_of(files::path_of(key_).parent_path()) +
               " may not be written; write the file in place through the shell instead (" + option_ + " - > " +
               target_ + ")";
    return bad;
}

// Links are followed by hand: a dangling one names the file to create.
std::string output_file::follow_links() {
    fs::path path = files::path_of(target_);
    std::error_code ec;
    for (int hops = 0; fs::is_symlink(path, ec); ++hops) {
        if (const int fd = descriptor_named(files::utf8_of(path)); fd >= 0) return open_descriptor(fd);
        // Ends a loop such as a -> b -> a: forty links are followed and one more is refused.
        if (hops == 40) return "cannot be written (too many levels of symbolic links)";
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return "cannot be written (" + ec.message() + ")";
        // A relative link counts from the folder that holds the link: /a/b pointing to c/d leads
        // to /a/c/d.
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    path_ = files::utf8_of(path);
    return {};
}

// A device the system knows by name (NUL, CON) is opened at once: one that
// cannot be written stops the command before it runs.
std::string output_file::open_device(const std::string& device) {
    path_ = target_;
    key_ = device;
    kind_ = kind::device;
    fd_ = files::open_file(target_, O_WRONLY);
    if (fd_ < 0) return "is the device " + device + ", which cannot be opened here (" + std::strerror(errno) + ")";
    return {};
}

// The replaced file keeps its mode and owner; one with names besides this
// one is refused: replacing would part them, and writing in place could
// leave it half-written. The shell writes in place when asked.
std::string output_file::keep_attributes() {
#if !defined(_WIN32)
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) return {};
    id_ = id_of(st);
    // The permission bits together with setuid, setgid and sticky.
    mode_ = st.st_mode & 07777;
    owner_ = static_cast<unsigned>(st.st_uid);
    group_ = static_cast<unsigned>(st.st_gid);
    keep_mode_ = true;
    if (st.st_nlink > 1)
        return "has " + std::to_string(st.st_nlink) + " hard links, which replacing it would part; write it " +
               "in place through the shell instead (" + option_ + " - > " + target_ + ")";
#endif
    return {};
}

std::string output_file::make_temporary() {
    const fs::path path = files::path_of(path_);
    // The same folder as the target, so that the rename in commit() stays within one file system.
    const std::string folder = path.has_parent_path() ? files::utf8_of(path.parent_path()) : ".";
    fd_ = files::make_unique_file(folder, "." + files::utf8_of(path.filename()), false, temporary_);
    return fd_ < 0 ? because(errno) : std::string();
}

std::string output_file::clash(const output_file& other) const {
    // Needs open() on both sides first. Each test finds what the others miss: the descriptor finds
    // "-" beside /dev/stdout, the key finds two spellings of a file that does not exist yet, and
    // the id finds standard output redirected to a file that another option names.
    const bool same = (descriptor_ >= 0 && descriptor_ == other.descriptor_) ||
                      (!key_.empty() && files::same_name(key_, other.key_)) || (id_ && other.id_ && *id_ == *other.id_);
    return same ? "is also the file of " + other.option() : std::string();
}

std::string output_file::clash(const scene_source& scene) const {
    const bool same = (id_ && scene.id && *id_ == *scene.id) || (!key_.empty() && files::same_name(key_, scene.key));
    if (!same) return {};
    if (scene.from_input) return "is the scene being read from standard input; write to another file";
    return option_ == "--save" ? "is the scene file itself (a saved scene has no steps); save to another file"
                               : "is the scene file itself";
}

std::string output_file::wait_for_reader(std::ostream& err) {
#if defined(_WIN32)
    (void)err;
    if (fd_ < 0) fd_ = files::open_file(path_, O_WRONLY);
    return fd_ < 0 ? because(errno) : std::string();
#else
    // A FIFO without a reader would block in open(); asked without
    // blocking, it says so, and the wait can be told and interrupted.
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    while (!interrupted) {
        fd_ = files::open_file(path_, O_WRONLY | O_NONBLOCK);
        // Blocking mode comes back once a reader is there. Otherwise a full FIFO would make
        // write() fail with EAGAIN, which flush() takes for an error.
        if (fd_ >= 0) {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            return {};
        }
        // ENXIO means that no reader has the FIFO open; any other failure would not pass by
        // waiting.
        if (errno != ENXIO) return because(errno);
        if (!told && std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
            err << "tendrel run: waiting for a reader of " << target_ << "\n" << std::flush;
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Interrupted while waiting: fd_ is still -1, so put() answers false and finish() has nothing
    // to close.
    return {};
#endif
}

std::string output_file::begin(std::ostream& out, std::ostream& err) {
    switch (kind_) {
    case kind::standard_output:
        stream_ = &out;
        raw_ = std::make_unique<files::raw_output>(out);
        break;
    case kind::standard_error: stream_ = &err; break;
    case kind::descriptor: fd_ = descriptor_; break;
    case kind::device: return wait_for_reader(err);
    // open() has already opened its temporary file.
    case kind::replaced: break;
    }
    return {};
}

bool output_file::flush() {
    if (stream_) {
        stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        if (!*stream_ && error_.empty()) error_ = "cannot be written";
    } else {
        for (size_t at = 0; at < buffer_.size() && error_.empty() && !interrupted;) {
            // write() may take fewer bytes than offered, so `at` moves on by what it took. After
            // EINTR the loop condition looks at `interrupted` first, so a signal caught by the
            // guard ends the loop and another one only repeats the write.
            const auto n = ::write(fd_, buffer_.data() + at, static_cast<unsigned>(std::min(buffer_.size() - at, chunk)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error_ = because(errno);
            else at += static_cast<size_t>(n);
        }
    }
    // Emptied after a failure too: the output is lost by then, and the text must not be sent again
    // by finish().
    buffer_.clear();
    return error_.empty() && !interrupted;
}

bool output_file::put(std::string_view text) {
    if (!error_.empty() || interrupted || (fd_ < 0 && !stream_)) return false;
    buffer_.append(text.data(), text.size());
    return buffer_.size() < chunk || flush();
}

std::string output_file::finish() {
    if (fd_ < 0 && !stream_) return error_.empty() ? std::string() : error_;
    flush();
    if (stream_ && !stream_->flush() && error_.empty()) error_ = "cannot be written";
#if !defined(_WIN32)
    // The replaced file keeps its mode, and its owner where that is allowed.
    if (kind_ == kind::replaced && keep_mode_ && error_.empty()) {
        // The owner goes first because a change of owner can clear the setuid and setgid bits,
        // which fchmod then sets again. A failure is let pass: an ordinary user may not give a
        // file away.
        if (::fchown(fd_, owner_, group_) != 0) {
        }
        if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) error_ = because(errno);
    }
#endif
    if (fd_ >= 0 && fd_ != descriptor_) {
        const int fd = fd_;
        // Forgotten before the close, so the destructor cannot close the same number again, even
        // when close() reports an error.
        fd_ = -1;
        // Some file systems report a failed write only at close, so its answer counts as well.
        if (::close(fd) != 0 && error_.empty()) error_ = because(errno);
    }
    fd_ = -1;
    stream_ = nullptr;
    raw_.reset();
    return error_;
}

std::string output_file::commit() {
    if (kind_ != kind::replaced) return {};
    // On failure temporary_ keeps its name, and the destructor removes the file.
    if (const std::error_code ec = files::replace_file(temporary_, path_)) return "cannot be written (" + ec.message() + ")";
    temporary_.clear();
    return {};
}

} // namespace tendrel::run
