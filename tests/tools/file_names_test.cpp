// Files by any name: a scene and outputs whose names the Windows code page
// cannot hold, in a folder of such a name; the names Windows keeps for its
// devices (NUL, CON) written as devices, never replaced; standard output
// with the line ends of a file; and a folder for temporary files that
// cannot hold the recording, refused before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/cli.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const char plays[] = R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0], [2, 4]]}}],
                         "steps": [{"play": [0, 2]}]})";
const char expected_csv[] = "frame,J\n0,0\n1,2\n2,4\n";

#if defined(_WIN32)
const char sep[] = "\\";
#else
const char sep[] = "/";
#endif

// A UTF-8 name as a path, whatever the code page.
fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(utf8(fs::relative(e.path(), dir)));
    std::sort(out.begin(), out.end());
    return out;
}

struct result {
    int status;
    std::string out, err;
};

result tendrel(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = tendrel::cli::tendrel_main(args, out, err);
    return {status, out.str(), err.str()};
}

// Each test in a fresh folder, which is the current one while it runs.
class FileNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tendrel::test::make_scratch_dir("tendrel_names_");
        kept = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(kept);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir, kept;
};

// Every command reads and writes the files it is given, by the names given:
// the files appear under those names and no others, the titles show them.
TEST_F(FileNames, NamesOutsideTheCodePage) {
    fs::create_directory(u8("Müller"));
    std::ofstream(u8("腕.json"), std::ios::binary) << plays;
    std::ofstream(u8("Müller") / u8("arm.json"), std::ios::binary) << plays;
    const std::string arm = std::string("Müller") + sep + "arm.json";
    const struct {
        std::vector<std::string> args;
        std::string file;     // made by the command ("": none)
        std::string content;  // what it holds, or a part of it
    } cases[] = {
        {{"run", "腕.json", "--csv", "出力.csv"}, "出力.csv", expected_csv},
        {{"run", arm, "--csv", std::string("Müller") + sep + "腕.csv"}, std::string("Müller") + sep + "腕.csv",
         expected_csv},
        {{"run", "腕.json", "--svg", std::string("Müller") + sep + "腕.svg"}, std::string("Müller") + sep + "腕.svg",
         "font-size=\"15\">腕.json</text>"},
        {{"run", arm, "--save", "保存.json"}, "保存.json", "\"name\": \"J\""},
        {{"check", "腕.json", arm}, "", ""},
        {{"graph", arm, "--dot", "図.dot"}, "図.dot", "arm.json"},
        {{"sweep", "腕.json", "--joint", "1", "--from", "0", "--to", "1", "--steps", "2", "--csv",
          std::string("Müller") + sep + "掃.csv"},
         std::string("Müller") + sep + "掃.csv", "J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::vector<std::string> before = names_in(dir);
        const result r = tendrel(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.file.empty()) {
            EXPECT_EQ(names_in(dir), before);
            continue;
        }
        std::vector<std::string> after = before;
        after.push_back(utf8(u8(c.file).lexically_normal()));
        std::sort(after.begin(), after.end());
        EXPECT_EQ(names_in(dir), after) << "made under another name, or a temporary file left";
        EXPECT_NE(read_all(u8(c.file)).find(c.content), std::string::npos) << read_all(u8(c.file));
    }
    // A saved scene reads back by its name.
    EXPECT_EQ(tendrel({"run", "保存.json"}).status, 0);
}

// The folder for temporary files, where the played values are kept until
// they are written, is named by the environment.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& folder) {
        for (const char* name : names) {
            const char* now = std::getenv(name);
            kept_.push_back(now ? now : "");
            set(name, folder);
        }
    }
    ~ScratchFolder() {
        for (size_t i = 0; i < std::size(names); ++i) set(names[i], kept_[i]);
    }

private:
#if defined(_WIN32)
    static constexpr const char* names[] = {"TMP", "TEMP"};
    static void set(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
    static constexpr const char* names[] = {"TMPDIR"};
    static void set(const char* name, const std::string& value) {
        if (value.empty()) ::unsetenv(name);
        else ::setenv(name, value.c_str(), 1);
    }
#endif
    std::vector<std::string> kept_;
};

// A folder for temporary files that cannot hold the recording is bad input,
// found before the run: exit status 2, one line naming the folder and the
// variable, no transcript and no output.
TEST_F(FileNames, TemporaryFolderThatCannotBeWritten) {
    std::ofstream("plays.json", std::ios::binary) << plays;
    std::ofstream("file.txt") << "not a folder\n";
    fs::create_directory("locked");
    std::vector<std::string> folders = {utf8(dir / "missing"), utf8(dir / "file.txt")};
#if !defined(_WIN32)
    // Root writes anywhere.
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) folders.push_back(utf8(dir / "locked"));
    const std::string variable = "TMPDIR";
#else
    const std::string variable = "TMP";
#endif
    for (const std::string& folder : folders) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"run", "plays.json", "--csv", "out.csv"},
                 {"sweep", "plays.json", "--joint", "1", "--from", "0", "--to", "1", "--csv", "out.csv"}}) {
            SCOPED_TRACE(args[0] + " with the folder " + folder);
            result r;
            {
                const ScratchFolder scratch(folder);
                r = tendrel(args);
            }
            EXPECT_EQ(r.status, 2);
            const std::string head = "tendrel " + args[0] + ": cannot make a temporary file for the recorded values in " +
                                     folder;
            const std::string tail = "; " + variable + " names the folder for temporary files\n";
            EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
            EXPECT_TRUE(r.err.size() > tail.size() && r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "") << "the run started";
            EXPECT_FALSE(fs::exists("out.csv"));
        }
    }
    fs::permissions("locked", fs::perms::owner_all);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"file.txt", "locked", "plays.json"}));
}

#if defined(_WIN32)

// The names Windows keeps for its devices are devices in any folder and
// letter case: written, never replaced by a file of that name; one that
// cannot be opened stops the command before the run.
TEST_F(FileNames, DeviceNamesAreDevices) {
    std::ofstream("plays.json", std::ios::binary) << plays;
    fs::create_directory("sub");
    for (const char* device : {"NUL", "nul", "sub\\NUL"}) {
        SCOPED_TRACE(device);
        for (const char* option : {"--csv", "--svg", "--save"}) {
            const result r = tendrel({"run", "plays.json", option, device});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind("step 1: ", 0), 0u) << r.out;
        }
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"plays.json", "sub"}));
    }
    const result absent = tendrel({"run", "plays.json", "--csv", "COM9"});
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.err.rfind("tendrel run: --csv COM9: is the device \\\\.\\COM9, which cannot be opened here (", 0),
              0u)
        << absent.err;
    EXPECT_EQ(absent.out, "") << "the run started";
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"plays.json", "sub"}));
}

std::wstring wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                       out.data(), static_cast<int>(out.size()))));
    return out;
}

// The program itself, through the command interpreter: its arguments come
// in UTF-16, and `-` gives the bytes a file gets (no CR before each LF).
TEST_F(FileNames, TheProgramByItsWideArguments) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path tool = fs::path(std::wstring(self, n)).parent_path() / L"tendrel.exe";
    if (!fs::exists(tool)) GTEST_SKIP() << "no tendrel.exe beside the tests";
    fs::create_directory(u8("Müller"));
    std::ofstream(u8("Müller") / u8("腕.json"), std::ios::binary) << plays;
    const std::string scene = "Müller\\腕.json";
    const struct {
        std::string command;  // after the program's name
        std::string file;     // what it makes
    } cases[] = {
        {"run " + scene + " --csv 出力.csv > transcript.txt", "出力.csv"},
        {"run " + scene + " --csv - > dash.csv 2> transcript.txt", "dash.csv"},
        {"run " + scene + " --csv NUL --svg - > dash.svg 2> NUL", "dash.svg"},
        {"run " + scene + " --svg 図.svg > NUL", "図.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // cmd /c takes the line whole when it begins with a quote and ends with one.
        const std::wstring line = L"\"\"" + tool.native() + L"\" " + wide(c.command) + L"\"";
        EXPECT_EQ(_wsystem(line.c_str()), 0);
        EXPECT_TRUE(fs::exists(u8(c.file)));
    }
    EXPECT_EQ(read_all(u8("出力.csv")), expected_csv);
    EXPECT_EQ(read_all("dash.csv"), expected_csv);
    EXPECT_EQ(read_all("dash.svg"), read_all(u8("図.svg")));
    EXPECT_EQ(read_all("transcript.txt").rfind("step 1: ", 0), 0u) << read_all("transcript.txt");
}

#endif

} // namespace
