#pragma once
#include <stdint.h>

// The six functions a plug-in library exports, and the two identifiers it
// knows. The host finds them by name (dlsym / GetProcAddress).

namespace tendrel {

class unknown_interface;

struct interface_id {
    uint8_t bytes[16];
};

// {50E47D67-8922-11D1-9A00-00C04FCC9C26}
inline constexpr interface_id attribute_iid{{0x67, 0x7D, 0xE4, 0x50, 0x22, 0x89, 0xD1, 0x11,
                                             0x9A, 0x00, 0x00, 0xC0, 0x4F, 0xCC, 0x9C, 0x26}};
// {50E47D69-8922-11D1-9A00-00C04FCC9C26}
inline constexpr interface_id plugin_iid{{0x69, 0x7D, 0xE4, 0x50, 0x22, 0x89, 0xD1, 0x11,
                                          0x9A, 0x00, 0x00, 0xC0, 0x4F, 0xCC, 0x9C, 0x26}};

constexpr int32_t attribute_component_id = 0x40000010;
constexpr int32_t plugin_component_id = 0x40000011;

using get_interface_version_fn = int (*)(void*);
using is_resident_fn = bool (*)(void*, void*, void*);
using has_interface_fn = bool (*)(const interface_id*, void*);
using get_id_fn = int32_t (*)(const interface_id*, int index, void*);
// Static text, or null.
using get_name_fn = const char* (*)(const interface_id*, int index, void*, void*);
// Stores a new component with one reference (the caller's) through place;
// throws for an unknown identifier or a non-null outer object.
using create_interface_fn = void (*)(const interface_id*, unknown_interface* outer,
                                     unknown_interface** place, void*, void*);

} // namespace tendrel
