/*
 * Compares the host's version with a minimum: an equal version passes silently, and a null name is
 * replaced only once the message is needed.
 */
#include "common/version.h"

#include "host/host.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

bool check_host_version(host& h, int minimum, const char* name) {
    if (h.version() >= minimum) return true;
    const char* shown = name ? name : in_language(h, texts::this_plugin);
    std::string message = format_text(in_language(h, texts::version_too_old), shown);
    h.message_box(message.c_str(), false);
    return false;
}

} // namespace tendrel
