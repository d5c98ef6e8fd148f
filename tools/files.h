#pragma once
// Every file the tools read, make, replace or remove is named through here,
// by its UTF-8 name. On Windows the wide API takes it, so that a name the
// code page cannot hold (腕.json) is the file the user typed; elsewhere a
// name is its bytes.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace tendrel::files {

// The path a UTF-8 name stands for, and back.
std::filesystem::path path_of(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);
// The last part of a name as typed: what follows its last separator.
std::string file_name(std::string_view utf8);
// Two names the file system takes for one (on Windows, in any letter case).
bool same_name(const std::string& a, const std::string& b);

// Opens as open(2) does, with its O_ flags; never inherited by a child,
// never in text mode. The descriptor, or -1 with errno set.
int open_file(const std::string& utf8, int flags, int mode = 0666);
// A new file of a unique name in `folder` (".": the current one), named
// PREFIX.<random>.tmp. `scratch`: it goes when closed, however the process
// ends. The descriptor, or -1 with errno set; `made` holds its name.
int make_unique_file(const std::string& folder, const std::string& prefix, bool scratch, std::string& made);
// The whole content, or std::nullopt with errno set.
std::optional<std::string> read_file(const std::string& utf8);
// The user may write the file (access(2)); false with errno set.
bool may_write(const std::string& utf8);
// `from` takes the place of `to` in one step, replacing it.
std::error_code replace_file(const std::string& from, const std::string& to);
void remove_quietly(const std::string& utf8);

// Windows: the device a name stands for (NUL, CON, COM1, in any folder and
// letter case), as the system spells it (\\.\NUL); empty for a file, and
// always empty elsewhere.
std::string device_of(const std::string& utf8);

// The folder for scratch files: TMPDIR, on Windows TMP or TEMP; and the
// variable that names it, for messages.
std::string scratch_folder();
const char* scratch_variable();

// While it lives, standard output takes the bytes written to `out` as a
// file does: on Windows no carriage return is put before each line feed.
// Nothing happens where `out` is not the process's standard output.
class raw_output {
public:
    explicit raw_output(std::ostream& out);
    ~raw_output();
    raw_output(const raw_output&) = delete;
    raw_output& operator=(const raw_output&) = delete;

private:
    [[maybe_unused]] std::ostream* out_ = nullptr;  // used on Windows only
    [[maybe_unused]] int mode_ = -1;
};

} // namespace tendrel::files
