// Where `tendrel run` writes: a plain file is replaced whole and keeps its
// mode, a link's target is what gets replaced, what cannot be replaced (a
// FIFO, a device, standard output, a descriptor by name) is written
// directly, and a file the user may not write is refused as a shell
// redirect would. No output is the scene, two names of one file are one
// file, and a failed or interrupted run leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <cstdlib>

#include "tests/support/scratch_dir.h"
#include "tools/cli.h"

#if !defined(_WIN32)
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)

const char plays[] = R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0], [2, 4]]}}],
                         "steps": [{"play": [0, 2]}]})";
const char expected_csv[] = "frame,J\n0,0\n1,2\n2,4\n";

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class RunOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tendrel::test::make_scratch_dir("tendrel_outputs_");
        std::ofstream(dir / "plays.json") << plays;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

TEST_F(RunOutputs, EachKindOfOutput) {
    const bool root = ::geteuid() == 0;
    const mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    struct output_case {
        const char* what;
        std::function<bool(const fs::path& dir)> make;  // false: cannot be made here
        std::string target;                             // as given to --csv, in dir ("-": standard output)
        int status;
        std::string err;  // the line on standard error, if the run fails
        std::function<void(const fs::path& dir, const std::string& out)> after;
    };
    auto plain_with = [](mode_t mode) {
        return [mode](const fs::path& d) {
            std::ofstream(d / "p.csv") << "old\n";
            return ::chmod((d / "p.csv").c_str(), mode) == 0;
        };
    };
    const output_case cases[] = {
        {"a new file", [](const fs::path&) { return true; }, "p.csv", 0, "",
         [&](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_all(d / "p.csv"), expected_csv);
             EXPECT_EQ(mode_of(d / "p.csv"), 0666 & ~umask_now);
         }},
        {"a file keeps its mode", plain_with(0640), "p.csv", 0, "",
         [](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_all(d / "p.csv"), expected_csv);
             EXPECT_EQ(mode_of(d / "p.csv"), 0640u);
         }},
        {"a read-only file: refused unless the user may write anyway", plain_with(0444), "p.csv", root ? 0 : 2,
         root ? "" : "tendrel run: --csv DIR/p.csv: cannot be written (Permission denied)\n",
         [root](const fs::path& d, const std::string&) {
             EXPECT_EQ(read_all(d / "p.csv"), root ? expected_csv : "old\n");
             EXPECT_EQ(mode_of(d / "p.csv"), 0444u);
         }},
        {"a link: its target is replaced",
         [](const fs::path& d) {
             fs::create_directory(d / "real");
             std::ofstream(d / "real" / "p.csv") << "old\n";
             fs::create_symlink("real/p.csv", d / "link.csv");
             return true;
         },
         "link.csv", 0, "",
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
             EXPECT_EQ(read_all(d / "real" / "p.csv"), expected_csv);
             for (const auto& e : fs::directory_iterator(d / "real")) EXPECT_EQ(e.path().filename(), "p.csv");
         }},
        {"a dangling link: its target is made",
         [](const fs::path& d) {
             fs::create_symlink("made.csv", d / "link.csv");
             return true;
         },
         "link.csv", 0, "",
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
             EXPECT_EQ(read_all(d / "made.csv"), expected_csv);
         }},
        {"a FIFO is written, not replaced",
         [](const fs::path& d) { return ::mkfifo((d / "f.csv").c_str(), 0600) == 0; }, "f.csv", 0, "",
         [](const fs::path& d, const std::string&) {
             EXPECT_TRUE(fs::is_fifo(d / "f.csv"));
         }},
        {"a device is written, not replaced",
         [](const fs::path& d) { return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, "null",
         0, "",
         [](const fs::path& d, const std::string&) { EXPECT_TRUE(fs::is_character_file(d / "null")); }},
        {"- is standard output, which then holds the file alone", [](const fs::path&) { return true; }, "-", 0, "",
         [](const fs::path&, const std::string& out) { EXPECT_EQ(out, expected_csv); }},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "plays.json") << plays;
        if (!c.make(dir)) {
            std::cout << "[ skipped  ] " << c.what << ": cannot be made here\n";
            continue;
        }
        const std::string target = c.target == "-" ? "-" : (dir / c.target).string();
        // A FIFO needs its reader.
        std::string from_fifo;
        std::thread reader;
        if (fs::is_fifo(target))
            reader = std::thread([&] {
                int fd = ::open(target.c_str(), O_RDONLY);
                char buffer[4096];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) from_fifo.append(buffer, size_t(n));
                if (fd >= 0) ::close(fd);
            });
        std::ostringstream out, err;
        const int status = tendrel::cli::tendrel_main({"run", (dir / "plays.json").string(), "--csv", target}, out, err);
        if (reader.joinable()) {
            // Should the run never have opened it, the reader is let go.
            int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            reader.join();
            EXPECT_EQ(from_fifo, expected_csv);
        }
        EXPECT_EQ(status, c.status) << err.str();
        std::string want_err = c.err;
        for (size_t at; (at = want_err.find("DIR/")) != std::string::npos;) want_err.replace(at, 4, dir.string() + "/");
        if (c.status != 0) {
            EXPECT_EQ(err.str(), want_err);
        } else if (c.target == "-") {
            EXPECT_EQ(err.str().rfind("step 1: ", 0), 0u) << "the transcript goes beside the complaints";
        } else {
            EXPECT_EQ(out.str().rfind("step 1: ", 0), 0u) << out.str();
        }
        c.after(dir, out.str());
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
    }
}

// `tendrel run -` reads the scene from standard input; its complaints name
// standard input, and --save may not be confused with it.
TEST_F(RunOutputs, SceneFromStandardInput) {
    const struct {
        const char* scene;
        int status;
        const char* err;
    } cases[] = {
        {plays, 0, ""},
        {R"({"shapes": [{"name": "J"}]})", 2,
         "tendrel run: standard input: shapes[0]: required field \"number\" missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        fs::remove(dir / "s.json");
        std::istringstream in(c.scene);
        std::streambuf* const kept = std::cin.rdbuf(in.rdbuf());
        std::ostringstream out, err;
        const int status =
            tendrel::cli::tendrel_main({"run", "-", "--save", (dir / "s.json").string()}, out, err);
        std::cin.rdbuf(kept);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(fs::exists(dir / "s.json"), c.status == 0);
    }
}

std::string tool_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "tendrel";
}

// The program in a child process, stopped by a signal while it plays: exit
// status 130, one line, and neither an output nor a temporary file stays.
TEST_F(RunOutputs, InterruptedPlayLeavesNothing) {
    const std::string tool = tool_path();
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program at " << tool;
    // Long enough never to end on its own within the test.
    std::string steps;
    for (int i = 0; i < 100; ++i) steps += std::string(i ? "," : "") + R"({"play": [0, 999999]})";
    std::ofstream(dir / "long.json") << R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[0, 0], [9, 9]]}}],
                                            "steps": [)" + steps + "]}";
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string err_file = (dir / "err.txt").string();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(tool.c_str(), tool.c_str(), "run", (dir / "long.json").c_str(), "--save",
                    (out / "s.json").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The temporary file is made before the run begins.
        bool running = false;
        for (int wait = 0; wait < 1000 && !running; ++wait) {
            for (const auto& e : fs::directory_iterator(out)) running = running || e.path().extension() == ".tmp";
            if (!running) ::usleep(10000);
        }
        EXPECT_TRUE(running) << "no temporary file appeared";
        ::usleep(100000);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string err = read_all(err_file);
        EXPECT_EQ(err.rfind("tendrel run: interrupted at steps[", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(fs::is_empty(out)) << "an output or a temporary file stayed";
    }
}

// The program as a shell runs it, in the test's folder: its exit status.
int shell(const fs::path& dir, const std::string& tool, const std::string& command) {
    const std::string line = "cd '" + dir.string() + "' && T='" + tool + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names of descriptors are those descriptors: written directly, where and
// as the shell opened them (appended, through a pipe), never replaced. Each
// case's witness file keeps what it held.
TEST_F(RunOutputs, DescriptorNamesAreWrittenAsTheShellOpenedThem) {
    const std::string tool = tool_path();
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program at " << tool;
    const std::string earlier = "earlier line\n";
    const struct {
        const char* command;  // the witness is log.txt
        std::string log;      // what it holds after
    } cases[] = {
        {"$T run plays.json --csv /dev/stdout >> log.txt 2>/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv /dev/stderr 2>> log.txt >/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv /dev/fd/3 3>> log.txt >/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv /proc/self/fd/3 3>> log.txt >/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv - >> log.txt 2>/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv /dev/stdout 2>/dev/null | cat >> log.txt", earlier + expected_csv},
        {"$T run - --csv /dev/stdout < plays.json >> log.txt 2>/dev/null", earlier + expected_csv},
        {"$T run plays.json --csv /dev/stdout > log.txt 2>/dev/null", expected_csv},
        {"$T run plays.json --csv /dev/stdout --svg /dev/fd/1 >> log.txt 2>/dev/null; echo $? >> log.txt",
         earlier + "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::ofstream(dir / "log.txt") << earlier;
        EXPECT_EQ(shell(dir, tool, c.command), 0);
        EXPECT_EQ(read_all(dir / "log.txt"), c.log);
        EXPECT_TRUE(fs::is_regular_file(dir / "log.txt") && !fs::is_symlink(dir / "log.txt"));
        EXPECT_EQ(read_all(dir / "plays.json"), plays);
    }
}

// No output is the scene being read, by any name: the file named, or
// standard input redirected from it.
TEST_F(RunOutputs, NoOutputIsTheSceneBeingRead) {
    const std::string tool = tool_path();
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program at " << tool;
    fs::create_symlink("plays.json", dir / "link.json");
    for (const char* command : {
             "$T run - --save plays.json < plays.json",
             "$T run - --csv ./link.json < plays.json",
             "$T run - --csv /dev/fd/3 < plays.json 3>> plays.json",
             "$T run plays.json --save link.json",
             "$T run link.json --svg /dev/stdout >> plays.json",
         }) {
        SCOPED_TRACE(command);
        EXPECT_EQ(shell(dir, tool, std::string(command) + " 2> err.txt"), 2);
        const std::string err = read_all(dir / "err.txt");
        EXPECT_TRUE(err.find(": is the scene being read from standard input; write to another file\n") !=
                        std::string::npos ||
                    err.find(": is the scene file itself") != std::string::npos)
            << err;
        EXPECT_EQ(read_all(dir / "plays.json"), plays);
    }
}

// One file in two spellings is one file, whether it exists or not.
TEST_F(RunOutputs, OneFileInTwoSpellingsIsRefused) {
    fs::create_directory(dir / "sub");
    fs::create_symlink("new.out", dir / "dangling.out");
    const std::string d = dir.string() + "/";
    const std::pair<std::string, std::string> spellings[] = {
        {d + "new.out", d + "./new.out"},
        {d + "new.out", d + "sub/../new.out"},
        {d + "new.out", d + "dangling.out"},
        {d + "sub//new.out", d + "sub/new.out"},
    };
    for (const auto& [csv, svg] : spellings) {
        SCOPED_TRACE(csv + " and " + svg);
        std::ostringstream out, err;
        EXPECT_EQ(tendrel::cli::tendrel_main({"run", d + "plays.json", "--csv", csv, "--svg", svg}, out, err), 2);
        EXPECT_EQ(err.str(), "tendrel run: --svg " + svg + ": is also the file of --csv\n");
        EXPECT_FALSE(fs::exists(dir / "new.out"));
        EXPECT_FALSE(fs::exists(dir / "sub" / "new.out"));
    }
    // Relative against absolute, from the folder itself.
    const fs::path kept = fs::current_path();
    fs::current_path(dir);
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", "plays.json", "--csv", "new.out", "--svg", d + "new.out"}, out, err), 2);
    fs::current_path(kept);
    EXPECT_EQ(err.str(), "tendrel run: --svg " + d + "new.out: is also the file of --csv\n");
}

// A plain output takes its target's place only when every output was
// written; a direct output written before another failed is named.
TEST_F(RunOutputs, NoPlainOutputUnlessEveryOutputWasWritten) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string d = dir.string() + "/";
    const struct {
        std::vector<std::string> args;
        std::string out, err_tail;
    } cases[] = {
        {{"--csv", d + "good.csv", "--svg", "/dev/full"}, "",
         "tendrel run: --svg /dev/full: cannot be written (No space left on device)\n"},
        {{"--save", d + "good.csv", "--csv", "-", "--svg", "/dev/full"}, expected_csv,
         "tendrel run: --svg /dev/full: cannot be written (No space left on device)\n"
         "tendrel run: written all the same: --csv -\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::ofstream(dir / "good.csv") << "earlier\n";
        std::vector<std::string> args{"run", d + "plays.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(tendrel::cli::tendrel_main(args, out, err), 2);
        EXPECT_EQ(out.str().find("frame,J") == std::string::npos ? "" : out.str().substr(out.str().find("frame,J")),
                  c.out);
        const std::string e = err.str();
        EXPECT_EQ(e.substr(e.size() - std::min(e.size(), c.err_tail.size())), c.err_tail);
        EXPECT_EQ(read_all(dir / "good.csv"), "earlier\n");
        for (const auto& f : fs::directory_iterator(dir)) EXPECT_NE(f.path().extension(), ".tmp") << f.path();
    }
}

// A FIFO nobody reads: one line says so after a second, the run waits for
// its reader, and Ctrl-C during the wait leaves every other output unwritten.
TEST_F(RunOutputs, FifoWithoutAReader) {
    const std::string tool = tool_path();
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no tendrel program at " << tool;
    ASSERT_EQ(::mkfifo((dir / "f.csv").c_str(), 0600), 0);
    std::string from_fifo;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        from_fifo = read_all(dir / "f.csv");
    });
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", (dir / "plays.json").string(), "--csv", (dir / "f.csv").string()},
                                         out, err),
              0);
    reader.join();
    EXPECT_EQ(from_fifo, expected_csv);
    EXPECT_EQ(err.str(), "tendrel run: waiting for a reader of " + (dir / "f.csv").string() + "\n");

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        ::execl(tool.c_str(), tool.c_str(), "run", (dir / "plays.json").c_str(), "--save", (dir / "s.json").c_str(),
                "--csv", (dir / "f.csv").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int wait = 0; wait < 500 && read_all(dir / "err.txt").find("waiting") == std::string::npos; ++wait)
        ::usleep(10000);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130);
    EXPECT_FALSE(fs::exists(dir / "s.json"));
    for (const auto& f : fs::directory_iterator(dir)) EXPECT_NE(f.path().extension(), ".tmp") << f.path();
}

// A file replacing would harm is refused with the reason and the way out:
// one with more names than one (replacing parts them), and one in a folder
// the user may not write (it cannot be replaced whole there).
TEST_F(RunOutputs, FilesThatCannotBeReplacedWholeAreRefusedWithTheReason) {
    std::ofstream(dir / "a.csv") << "earlier\n";
    fs::create_hard_link(dir / "a.csv", dir / "b.csv");
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", (dir / "plays.json").string(), "--csv", (dir / "a.csv").string()},
                                         out, err),
              2);
    const std::string a = (dir / "a.csv").string();
    EXPECT_EQ(err.str(), "tendrel run: --csv " + a + ": has 2 hard links, which replacing it would part; write it in " +
                             "place through the shell instead (--csv - > " + a + ")\n");
    EXPECT_EQ(read_all(dir / "b.csv"), "earlier\n");

    // A folder only others may write: the test runs as a user without rights.
    const std::string tool = tool_path();
    if (::geteuid() != 0 || ::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "needs root to act as another user";
    fs::create_directory(dir / "ro");
    std::ofstream(dir / "ro" / "p.csv") << "earlier\n";
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "ro", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "ro" / "p.csv", fs::perms::all);
    // The other user must reach the program, and the build folder may be
    // private (a clone in a folder of mktemp's): a copy beside the files.
    fs::create_directory(dir / "bin");
    for (const char* f : {"tendrel", TENDREL_PLUGIN_FILE})
        fs::copy_file(fs::path(tool).parent_path() / f, dir / "bin" / f);
    const std::string reachable = (dir / "bin" / "tendrel").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        ::execl(reachable.c_str(), reachable.c_str(), "run", (dir / "plays.json").c_str(), "--csv",
                (dir / "ro" / "p.csv").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "cannot act as another user here";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    const std::string p = (dir / "ro" / "p.csv").string();
    EXPECT_EQ(read_all(dir / "err.txt"), "tendrel run: --csv " + p + ": cannot be replaced: its folder " +
                                             (dir / "ro").string() +
                                             " may not be written; write the file in place through the shell "
                                             "instead (--csv - > " + p + ")\n");
    EXPECT_EQ(read_all(dir / "ro" / "p.csv"), "earlier\n");
}

// Frames are whole numbers in the CSV, as a script counts them.
TEST_F(RunOutputs, CsvFramesAreIntegers) {
    std::ofstream(dir / "late.json") << R"({"shapes": [{"name": "J", "number": 1, "motion": {"keys": [[99998, 0], [100000, 2]]}}],
                                            "steps": [{"play": [99998, 100000]}]})";
    std::ostringstream out, err;
    EXPECT_EQ(tendrel::cli::tendrel_main({"run", (dir / "late.json").string(), "--csv", "-"}, out, err), 0);
    EXPECT_EQ(out.str(), "frame,J\n99998,0\n99999,1\n100000,2\n");
}

#endif


} // namespace
