// tendrel components: what a host learns from the plug-in's exports.
#include <cstdio>
#include <exception>
#include <memory>

#include "host/exports.h"
#include "simhost/plugin_loader.h"
#include "tools/commands.h"

namespace tendrel::cli {

// Loads the plug-in once and asks it about each interface in turn. A failed load is one line on
// err and status 2; an interface without a name still gets its line, and the status stays 0.
int components_command(std::ostream& out, std::ostream& err) {
    std::unique_ptr<tendrel::sim::plugin_library> lib;
    try {
        lib = std::make_unique<tendrel::sim::plugin_library>();
    } catch (const std::exception& e) {
        err << "tendrel components: " << e.what() << "\n";
        return 2;
    }
    for (const tendrel::interface_id* iid : {&tendrel::attribute_iid, &tendrel::plugin_iid}) {
        int32_t id = lib->get_id(iid, 0, nullptr);
        const char* name = lib->get_name(iid, 0, nullptr, nullptr);
        // "0x", eight digits and the end zero need 11 of the 16 bytes; an id of -1 prints as
        // 0xFFFFFFFF.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(id));
        out << hex << " " << (name ? name : "(no name)") << "\n";
    }
    out << "interface version " << lib->get_interface_version(nullptr) << "\n";
    return 0;
}

} // namespace tendrel::cli
