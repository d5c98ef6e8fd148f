// Hand-written link streams are easy to tear. A torn stream still loads (the
// plug-in copes with damaged scenes, and a run may test exactly that), but
// the user hears about it, with its place.
#include <cstdio>
#include <cstring>

#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

std::string bytes(size_t n) { return std::to_string(n) + " byte" + (n == 1 ? "" : "s"); }

void check(const std::vector<shape_description>& shapes, const std::string& place, std::vector<std::string>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        const shape_description& s = shapes[i];
        const std::string here = place + "[" + std::to_string(i) + "]";
        for (const auto& [id, b] : s.streams) {
            char key[16];
            std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
            const std::string at = here + ".streams." + key + ": ";
            switch (id) {
            case 0x40000010:
                if (b.empty() || b.size() % 4 != 0)
                    out.push_back(at + "child list of " + bytes(b.size()) + ", expected link ids of 4 bytes each");
                break;
            case 0x40000011:
            case 0x40000012:
                if (b.size() != 4)
                    out.push_back(at + (id == 0x40000011 ? "parent" : "child") + " tag of " + bytes(b.size()) +
                                  ", expected 4 (the link id)");
                break;
            case 0x40000013:
                if (b.size() < 28) {
                    out.push_back(at + "child record of " + bytes(b.size()) +
                                  ", expected at least 28 (flags, parents A to E, formula length)");
                } else {
                    const int32_t length = int_at(b, 24);
                    if (length < 0 || static_cast<size_t>(length) != b.size() - 28)
                        out.push_back(at + "child record says its formula has " + std::to_string(length) +
                                      " bytes, and " + bytes(b.size() - 28) + " follow");
                }
                break;
            case 0x40000014:
                if (b.size() != 8)
                    out.push_back(at + "parent state of " + bytes(b.size()) + ", expected 8 (last value, options)");
                break;
            default: break;
            }
        }
        check(s.children, here + ".children", out);
    }
}

} // namespace

std::vector<std::string> check_link_streams(const std::vector<shape_description>& shapes) {
    std::vector<std::string> out;
    check(shapes, "shapes", out);
    return out;
}

} // namespace tendrel::run
