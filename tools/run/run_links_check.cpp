// Hand-written link streams are easy to tear. A torn stream still loads (the
// plug-in copes with damaged scenes, and a run may test exactly that), but
// the user hears about it, with its place.
#include <cstdio>

#include "links/records.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

void check(const std::vector<shape_description>& shapes, const std::string& place, std::vector<std::string>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        const shape_description& s = shapes[i];
        const std::string here = place + "[" + std::to_string(i) + "]";
        for (const auto& [id, b] : s.streams) {
            const std::string torn = torn_link_stream(id, b);
            if (torn.empty()) continue;
            char key[16];
            std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
            out.push_back(here + ".streams." + key + ": " + torn);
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
