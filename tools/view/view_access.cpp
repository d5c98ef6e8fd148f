/*
 * Admits a request by two tests: its Host header and the token that starts its path. Both expected
 * values are fixed at construction, and the address is built from them. resource() relies on
 * refusal() having passed the same path.
 */
#include "tools/view/view_access.h"

#include <cstdint>
#include <random>

namespace tendrel::view {

std::string make_token() {
    std::random_device source;
    std::string out;
    const char digits[] = "0123456789abcdef";
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = source();
        // Lowest four bits first, leading zeros kept: 0x12 gives "21000000".
        for (int i = 0; i < 8; ++i, bits >>= 4) out += digits[bits & 0xf];
    }
    return out;
}

access::access(int port, std::string token)
    : token_(std::move(token)), host_("127.0.0.1:" + std::to_string(port)) {}

std::string access::address() const { return "http://" + host_ + "/" + token_ + "/"; }

namespace {

// Takes as long whatever the first wrong character, so that the time of a
// refusal tells nothing about the token.
bool same_secret(const std::string& given, const std::string& secret) {
    unsigned char differ = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i)
        differ |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
    return differ == 0;
}

} // namespace

std::string access::refusal(const std::string& host_header, const std::string& path) const {
    if (host_header != host_) return "this page is served to " + host_ + " only";
    // For "/abc/events" end is 4 and "abc" is tested; a path without a second slash is refused.
    const size_t end = path.find('/', 1);
    if (path.empty() || path[0] != '/' || end == std::string::npos || !same_secret(path.substr(1, end - 1), token_))
        return "the address lacks the page's token: open the address that tendrel view printed";
    return {};
}

// Skips the token and the slash on each side: with the token "abc", "/abc/events" is cut at 5,
// leaving "events".
std::string access::resource(const std::string& path) const { return path.substr(token_.size() + 2); }

} // namespace tendrel::view
