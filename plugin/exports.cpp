// The six functions the host finds in the library.
#include <cstring>

#include "host/exports.h"
#include "plugin/components.h"
#include "host/error.h"

#if defined(_WIN32)
#include <windows.h>
#define TENDREL_EXPORT extern "C" __declspec(dllexport)
#else
#define TENDREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace tendrel;

namespace {

bool same_id(const interface_id* a, const interface_id& b) {
    if (!a) return false;
    // Compared as four 32-bit words.
    uint32_t x[4], y[4];
    std::memcpy(x, a->bytes, 16);
    std::memcpy(y, b.bytes, 16);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

} // namespace

TENDREL_EXPORT int get_interface_version(void*) { return 25; }

TENDREL_EXPORT bool is_resident(void*, void*, void*) { return true; }

TENDREL_EXPORT bool has_interface(const interface_id* iid, void*) {
    return same_id(iid, attribute_iid) || same_id(iid, plugin_iid);
}

TENDREL_EXPORT int32_t get_id(const interface_id* iid, int index, void*) {
    if (index != 0) return 0;
    if (same_id(iid, attribute_iid)) return attribute_component_id;
    if (same_id(iid, plugin_iid)) return plugin_component_id;
    return 0;
}

TENDREL_EXPORT const char* get_name(const interface_id* iid, int index, void*, void*) {
    if (index != 0) return nullptr;
    if (same_id(iid, attribute_iid)) return "Tendrel...";
    if (same_id(iid, plugin_iid)) return "about Tendrel...";
    return nullptr;
}

TENDREL_EXPORT void create_interface(const interface_id* iid, unknown_interface* outer, unknown_interface** place,
                                     void*, void*) {
    // The refusal is thrown last, from this frame, which holds nothing to
    // destroy: a throw in the host's form unwinds no g++ frame.
    unknown_interface* made = nullptr;
    try {
        if (place && outer == nullptr) {
            if (same_id(iid, attribute_iid))
                made = new attribute_component;
            else if (same_id(iid, plugin_iid))
                made = new plugin_component;
        }
    } catch (...) {
        made = nullptr;  // out of memory: refused like an unknown identifier
    }
    if (!made) throw_error_to_host();
    made->add_ref();
    *place = made;
}

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif
