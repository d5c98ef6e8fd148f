#pragma once
// Who may read the workbench page. It listens on the loopback address, but
// any page open in the user's browser can send requests there: a request
// must name the address it was given (a page of another site that rebinds
// its own host name to 127.0.0.1 sends that name) and carry the random
// token of the printed address (another page cannot know it).
#include <string>

namespace tendrel::view {

// 32 hex digits from the system's random source.
std::string make_token();

class access {
public:
    access(int port, std::string token);

    // The only Host header taken: 127.0.0.1:PORT.
    const std::string& host() const { return host_; }
    // http://127.0.0.1:PORT/TOKEN/: the page; what it loads lies below.
    std::string address() const;

    // Empty when the request may be answered; else why not, for the
    // refusal's body.
    std::string refusal(const std::string& host_header, const std::string& path) const;
    // The path below /TOKEN/ of a request that was not refused ("" for the
    // page itself).
    std::string resource(const std::string& path) const;

private:
    std::string token_, host_;
};

} // namespace tendrel::view
