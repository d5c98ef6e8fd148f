// tendrel view's server over real sockets: what it answers, what it
// refuses, and a saved file pushed to an open page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tools/view/view_server.h"

namespace tendrel::view {
namespace {

using namespace std::chrono_literals;

// A path that cannot be opened gives an empty string, not a failure here.
std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a real server on a thread of its own over a private copy of the leg rig, so a test may
// overwrite the scene without touching the source tree.
class ViewServer : public ::testing::Test {
protected:
    void SetUp() override {
        scene = (test::make_scratch_dir("view_server_") / "leg.json").string();
        original = text_of(std::string(TENDREL_SOURCE_DIR) + "/tests/browser/rig.json");
        std::ofstream(scene) << original;
        bench = std::make_unique<workbench>(view_options{scene, "", 0, 20ms});
        bench->bind();
        const std::string a = bench->address();  // http://127.0.0.1:PORT/TOKEN/
        const size_t colon = a.find(':', 5), slash = a.find('/', colon);
        port = std::stoi(a.substr(colon + 1, slash - colon - 1));
        prefix = a.substr(slash);
        host = "127.0.0.1:" + std::to_string(port);
        // The thread uses this fixture's members, so it must be joined before they go. The address
        // is read before it starts.
        serving = std::thread([this] { bench->serve(); });
    }
    // Stop comes first, since join waits for serve() to return. A std::thread destroyed while
    // still joinable would end the whole test program.
    void TearDown() override {
        bench->stop();
        serving.join();
    }

    httplib::Result get(const std::string& path, const std::string& host_header) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client.Get(path.c_str(), {{"Host", host_header}});
    }

    std::string scene, original, prefix, host;
    int port = 0;
    std::unique_ptr<workbench> bench;
    std::thread serving;
};

TEST_F(ViewServer, ServesThePageAndItsModelOnlyToItsAddress) {
    EXPECT_EQ(bench->address().rfind("http://127.0.0.1:", 0), 0u);
    // Four pages that exist and one that does not, then the right path under two wrong hosts, then
    // the right host with no token and with a wrong one. Path and host are so each shown to matter
    // alone.
    struct {
        std::string path, host;
        int status;
        std::string type, holds;
    } cases[] = {
        {prefix, host, 200, "text/html; charset=utf-8", "<script src=\"view.js\""},
        {prefix + "view.js", host, 200, "text/javascript; charset=utf-8", "EventSource"},
        {prefix + "view.css", host, 200, "text/css; charset=utf-8", "main.stale"},
        {prefix + "model.json", host, 200, "application/json", "\"formula\":\"A*1.2\""},
        {prefix + "nothing.txt", host, 404, "text/plain; charset=utf-8", "no such page"},
        {prefix + "model.json", "localhost:" + std::to_string(port), 403, "text/plain; charset=utf-8", "refused"},
        {prefix + "model.json", "evil.test", 403, "text/plain; charset=utf-8", "refused"},
        {"/model.json", host, 403, "text/plain; charset=utf-8", "token"},
        {"/00000000000000000000000000000000/model.json", host, 403, "text/plain; charset=utf-8", "token"},
    };
    for (const auto& c : cases) {
        httplib::Result r = get(c.path, c.host);
        // A failed connection leaves no response to look into, so the checks below need this to
        // stop the test.
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.host;
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_NE(r->body.find(c.holds), std::string::npos) << c.path << ": " << r->body.substr(0, 200);
        // "Knee" is a joint of the rig: a refusal must give away nothing of the model.
        if (c.status == 403) {
            EXPECT_EQ(r->body.find("Knee"), std::string::npos);
        }
    }
    // The page runs no script that the server did not serve.
    httplib::Result page = get(prefix, host);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(get(prefix + "model.json", host)->body, bench->model_text());
}

TEST_F(ViewServer, ASaveReachesAnOpenPageAsAnEvent) {
    const unsigned long first = bench->generation();
    std::string received;
    bool saved = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    // The stream is open-ended, so the receiver ends it by returning false. Data may come in
    // pieces of any size, hence the text is gathered and searched as a whole.
    client.Get((prefix + "events").c_str(), {{"Host", host}}, [&](const char* data, size_t size) {
        received.append(data, size);
        // The model on connecting, then the one after the save.
        if (!saved && received.find("\n\n") != std::string::npos) {
            EXPECT_EQ(received.rfind("data: {", 0), 0u);
            EXPECT_NE(received.find("\"formula\":\"A*1.2\""), std::string::npos);
            // Dropping the first event leaves only what came after the save to be searched for the
            // new formula.
            received.clear();
            std::string changed = original;
            // 7 is the length of "A*1.2" with its two quotes. The temporary stream below closes at
            // the end of its statement, so the save is complete before more is received.
            changed.replace(changed.find("\"A*1.2\""), 7, "\"A*0.7\"");
            std::ofstream(scene) << changed;
            saved = true;
        }
        const bool done = saved && received.find("\"formula\":\"A*0.7\"") != std::string::npos;
        // The deadline is looked at only when data arrives; a silent stream is ended by the
        // client's read timeout.
        return !done && std::chrono::steady_clock::now() < deadline;
    });
    EXPECT_NE(received.find("\"formula\":\"A*0.7\""), std::string::npos) << received.substr(0, 300);
    EXPECT_GT(bench->generation(), first);
}

TEST_F(ViewServer, AFileThatStopsParsingIsPushedAsAnErrorAndTheFileIsNotTouched) {
    std::ofstream(scene) << "{ \"shapes\": [ }";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // On a timeout the loop just ends, and the check below fails showing the last model.
    while (bench->model_text().find("does not parse") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(bench->model_text().find("\"error\":\"leg.json does not parse: line 1, column"), std::string::npos)
        << bench->model_text();
    EXPECT_EQ(text_of(scene), "{ \"shapes\": [ }");
}

} // namespace
} // namespace tendrel::view

#include <csignal>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/program.h"

namespace tendrel::view {
namespace {

// The program as a user starts it: its first line, then SIGTERM.
struct started {
    // Stays -1 when the pipe or the fork fails, which callers must rule out before signalling it.
    pid_t pid = -1;
    std::string first_line;
};

started start_view(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    const std::string program = test::program_beside("tendrel");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("view")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit keeps the forked copy from running the test program's
        // own exit handlers.
        _exit(127);
    }
    // While the parent held this write end, a program that died without a newline would leave the
    // read below waiting forever.
    close(out[1]);
    started s{pid, ""};
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') s.first_line += c;
    close(out[0]);
    return s;
}

// Needs a positive pid: kill with -1 signals all processes the user may signal. Returns -1 if the
// signal itself ended the program, so 0 means it caught SIGTERM and exited by itself.
int stop_view(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ViewCommand, PrintsItsAddressFirstAndEndsCleanlyOnSigterm) {
    const std::string scene = std::string(TENDREL_SOURCE_DIR) + "/tests/browser/rig.json";
    const started s = start_view({scene, "--port", "0"});
    ASSERT_GT(s.pid, 0);
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/[0-9a-f]{32}/)");
    std::smatch m;
    // Not an ASSERT, so that the server started above is still stopped at the end when the line is
    // wrong.
    EXPECT_TRUE(std::regex_match(s.first_line, m, address)) << s.first_line;
    if (!m.empty()) {
        // A second server cannot have the port.
        const test::program_run taken =
            test::run_program(test::program_beside("tendrel"), {"view", scene, "--port", m[1].str()}, "timeout 20");
        EXPECT_EQ(taken.status, 2);
        EXPECT_EQ(taken.out, "");
        EXPECT_NE(taken.err.find("tendrel view: cannot listen on 127.0.0.1:" + m[1].str()), std::string::npos)
            << taken.err;
    }
    EXPECT_EQ(stop_view(s.pid), 0);
}

TEST(ViewCommand, BadArgumentsAreOneLineAndStatusTwo) {
    struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"view"}, "tendrel view: no scene file given\n"},
        {{"view", "/nonexistent/leg.json"},
         "tendrel view: /nonexistent/leg.json: cannot open the file (No such file or directory)\n"},
        {{"view", "a.json", "b.json"}, "tendrel view: one scene file only, not a.json and b.json\n"},
        {{"view", "a.json", "--port", "70000"}, "tendrel view: --port: Value 70000 not in range 0 to 65535\n"},
    };
    for (const auto& c : cases) {
        const test::program_run r = test::run_program(test::program_beside("tendrel"), c.args, "timeout 20");
        EXPECT_EQ(r.status, 2) << c.line;
        // Only the first line is compared, newline included. With no newline, npos + 1 wraps to 0
        // and the empty text fails the check.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.line);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace tendrel::view
