#pragma once

namespace tendrel {

class host;

// True when the host's version is at least minimum; otherwise shows the
// version message for name (null: "This plugin") and answers false.
bool check_host_version(host& h, int minimum, const char* name);

} // namespace tendrel
