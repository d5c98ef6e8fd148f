// Who may read the workbench page: the printed address's Host and token.
#include <gtest/gtest.h>

#include "tools/view/view_access.h"

namespace tendrel::view {
namespace {

// 32 lower-case hex digits, the same form make_token gives. It ends in f, so the case that
// replaces the last digit with 0 really differs.
const std::string token = "0123456789abcdef0123456789abcdef";

// The host has to match exactly, port included, and the path has to begin with a slash, the token
// and another slash. Each refused case departs from a served request in one respect, so a
// comparison by prefix, by length or without regard to case would fail here.
TEST(ViewAccess, OnlyThePrintedHostAndTokenAreServed) {
    const access gate(8080, token);
    EXPECT_EQ(gate.address(), "http://127.0.0.1:8080/" + token + "/");
    struct {
        const char* why;
        std::string host, path;
        bool served;
    } cases[] = {
        {"the page", "127.0.0.1:8080", "/" + token + "/", true},
        {"its model", "127.0.0.1:8080", "/" + token + "/model.json", true},
        {"a rebound name", "evil.test:8080", "/" + token + "/", false},
        {"localhost is another origin", "localhost:8080", "/" + token + "/", false},
        {"no port", "127.0.0.1", "/" + token + "/", false},
        {"a port that begins like ours", "127.0.0.1:80", "/" + token + "/", false},
        {"a port that goes on", "127.0.0.1:80801", "/" + token + "/", false},
        {"no Host header", "", "/" + token + "/", false},
        {"no token", "127.0.0.1:8080", "/", false},
        {"no token, a resource", "127.0.0.1:8080", "/model.json", false},
        {"the token without its slash", "127.0.0.1:8080", "/" + token, false},
        {"the last digit wrong", "127.0.0.1:8080", "/" + token.substr(0, 31) + "0/model.json", false},
        {"one digit short", "127.0.0.1:8080", "/" + token.substr(0, 31) + "/", false},
        {"one digit more", "127.0.0.1:8080", "/" + token + "0/", false},
        {"in capitals", "127.0.0.1:8080", "/0123456789ABCDEF0123456789ABCDEF/", false},
        {"a slash before", "127.0.0.1:8080", "//" + token + "/", false},
        {"empty path", "127.0.0.1:8080", "", false},
    };
    for (const auto& c : cases) {
        // An empty string means the request is served; otherwise it is the reason for the refusal.
        const std::string why = gate.refusal(c.host, c.path);
        EXPECT_EQ(why.empty(), c.served) << c.why << ": " << why;
    }
    EXPECT_EQ(gate.refusal("evil.test:8080", "/" + token + "/"), "this page is served to 127.0.0.1:8080 only");
    EXPECT_EQ(gate.resource("/" + token + "/model.json"), "model.json");
    // The page itself is the empty resource name: only what follows the token's slash is returned.
    EXPECT_EQ(gate.resource("/" + token + "/"), "");
}

TEST(ViewAccess, TokensAreLongRandomAndHex) {
    const std::string a = make_token(), b = make_token();
    EXPECT_EQ(a.size(), 32u);
    // Any character outside the set is a failure, capitals included, as the gate tells them apart.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    // Two calls in a row must differ, which rules out a constant token.
    EXPECT_NE(a, b);
}

} // namespace
} // namespace tendrel::view
