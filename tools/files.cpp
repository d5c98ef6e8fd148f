/*
 * Gives the tools one set of file calls that take UTF-8 names, written twice: on the wide Windows
 * API and on POSIX. The Windows half turns each name into UTF-16 before a call and turns results
 * back; elsewhere the bytes pass through unchanged. The functions after the two halves are shared
 * and built on them: make_unique_file and read_file both open through open_file, so its binary
 * mode and its ban on inheritance hold for them too.
 */
#include "tools/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tendrel::files {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// The first call measures and the second fills a string of that size. The length is passed
// explicitly, so no end zero is counted; a failed conversion gives an empty string.
std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int size = static_cast<int>(w.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

fs::path path_of(std::string_view utf8) { return fs::path(wide(utf8)); }
std::string utf8_of(const fs::path& path) { return narrow(path.native()); }

// The default 0666 holds the owner's write bit 0200 and makes a writable file; 0444 would make a
// read-only one.
int open_file(const std::string& utf8, int flags, int mode) {
    // Only the owner's write bit means anything there: read-only or not.
    return ::_wopen(wide(utf8).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode & 0200 ? _S_IREAD | _S_IWRITE : _S_IREAD);
}

bool may_write(const std::string& utf8) { return ::_waccess(wide(utf8).c_str(), 2) == 0; }

bool same_name(const std::string& a, const std::string& b) {
    const std::wstring x = wide(a), y = wide(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

std::error_code replace_file(const std::string& from, const std::string& to) {
    // One call that replaces: a rename refuses an existing target there.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    // The number is the system's own error, hence system_category; the POSIX half returns errno,
    // which belongs to generic_category.
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::string device_of(const std::string& utf8) {
    // The system's own answer: a full path in the device space.
    const std::wstring name = wide(utf8);
    // Without a buffer the call returns the size with the end zero; the second call returns the
    // length without it, so success means got < n. A larger answer, as when the current folder
    // changed in between, leaves the name empty.
    const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    full.resize(got < n ? got : 0);
    return full.rfind(L"\\\\.\\", 0) == 0 ? narrow(full) : std::string();
}

std::string scratch_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    return narrow(std::wstring_view(buffer, n));
}

const char* scratch_variable() { return "TMP"; }

// The flushes send what is already buffered under the old mode; switching first would change how
// those bytes are written. For another stream out_ stays null and the destructor does nothing.
raw_output::raw_output(std::ostream& out) {
    if (&out != &std::cout) return;
    out.flush();
    std::fflush(stdout);
    out_ = &out;
    mode_ = ::_setmode(::_fileno(stdout), _O_BINARY);
}

raw_output::~raw_output() {
    if (!out_) return;
    // Bytes written while the object lived must leave in binary mode, so the flushes come before
    // the old mode is put back.
    out_->flush();
    std::fflush(stdout);
    if (mode_ != -1) ::_setmode(::_fileno(stdout), mode_);
}

#else

fs::path path_of(std::string_view utf8) { return fs::path(utf8); }
std::string utf8_of(const fs::path& path) { return path.native(); }

int open_file(const std::string& utf8, int flags, int mode) {
    return ::open(utf8.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool may_write(const std::string& utf8) { return ::access(utf8.c_str(), W_OK) == 0; }

bool same_name(const std::string& a, const std::string& b) { return a == b; }

std::error_code replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return {errno, std::generic_category()};
}

std::string device_of(const std::string&) { return {}; }

std::string scratch_folder() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return env && *env ? env : "/tmp";
}

const char* scratch_variable() { return "TMPDIR"; }

raw_output::raw_output(std::ostream&) {}
raw_output::~raw_output() = default;

#endif

std::string file_name(std::string_view utf8) {
#if defined(_WIN32)
    const size_t cut = utf8.find_last_of("/\\:");
#else
    const size_t cut = utf8.rfind('/');
#endif
    // Without a separator the whole name is returned; a name that ends in one gives an empty
    // string. "C:arm.json" gives "arm.json" on Windows.
    return std::string(cut == std::string_view::npos ? utf8 : utf8.substr(cut + 1));
}

int make_unique_file(const std::string& folder, const std::string& prefix, bool scratch, std::string& made) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    // O_EXCL makes creation fail when the name exists, so two processes cannot end up with one
    // file. A clash draws another name, up to 100 times; a different error returns at once with
    // its errno.
    int flags = O_RDWR | O_CREAT | O_EXCL;
#if defined(_WIN32)
    if (scratch) flags |= _O_TEMPORARY | _O_SHORT_LIVED;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[32];
        std::snprintf(tag, sizeof tag, ".%016llx.tmp", static_cast<unsigned long long>(random()));
        const std::string name = utf8_of(path_of(folder) / path_of(prefix + tag));
        const int fd = open_file(name, flags);
        if (fd >= 0) {
#if !defined(_WIN32)
            // Unlinked, it goes with the process however that ends.
            if (scratch) ::unlink(name.c_str());
#endif
            // Outside Windows a scratch file is already unlinked here, so its name cannot be used
            // to open it again.
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

std::optional<std::string> read_file(const std::string& utf8) {
    const int fd = open_file(utf8, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may set errno itself, so the error of read is carried over it for the caller.
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

void remove_quietly(const std::string& utf8) {
    std::error_code ignored;
    fs::remove(path_of(utf8), ignored);
}

} // namespace tendrel::files
