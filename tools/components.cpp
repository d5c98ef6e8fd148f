// tendrel components: what a host learns from the plug-in's exports.
#include <cstdio>
#include <exception>
#include <memory>

#include "host/exports.h"
#include "simhost/plugin_loader.h"
#include "tools/commands.h"

int command_components(int argc, char**) {
    if (argc > 1) {
        std::fputs("usage: tendrel components\n", stderr);
        return 2;
    }
    std::unique_ptr<tendrel::sim::plugin_library> lib;
    try {
        lib = std::make_unique<tendrel::sim::plugin_library>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tendrel components: %s\n", e.what());
        return 2;
    }
    for (const tendrel::interface_id* iid : {&tendrel::attribute_iid, &tendrel::plugin_iid}) {
        int32_t id = lib->get_id(iid, 0, nullptr);
        const char* name = lib->get_name(iid, 0, nullptr, nullptr);
        std::printf("0x%08X %s\n", static_cast<unsigned>(id), name ? name : "(no name)");
    }
    std::printf("interface version %d\n", lib->get_interface_version(nullptr));
    return 0;
}
