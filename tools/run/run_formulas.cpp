#include "tools/run/run_formulas.h"

#include <cstring>
#include <variant>

#include "dialogs/child_dialog.h"
#include "simhost/sim.h"
#include "tools/lint.h"

namespace tendrel::run {

namespace {

int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

void check(const std::string& place, const std::string& cp932, unsigned given_slots, std::vector<std::string>& out) {
    for (const std::string& w : cli::lint_formula(cp932, given_slots))
        out.push_back(place + ": formula \"" + sim::to_utf8(cp932) + "\": " + w);
}

void check_records(const std::vector<shape_description>& shapes, const std::string& place,
                   std::vector<std::string>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        const std::string here = place + "[" + std::to_string(i) + "]";
        const auto record = shapes[i].streams.find(0x40000013);
        if (record != shapes[i].streams.end()) {
            const std::vector<uint8_t>& b = record->second;
            // A torn record is reported as such; its formula is not read.
            if (b.size() >= 28 && int_at(b, 24) >= 0 && static_cast<size_t>(int_at(b, 24)) == b.size() - 28) {
                unsigned given = 0;
                for (int slot = 0; slot < 5; ++slot)
                    if (int_at(b, 4 + 4 * static_cast<size_t>(slot)) != 0) given |= 1u << slot;
                check(here + ".streams.0x40000013", std::string(b.begin() + 28, b.end()), given, out);
            }
        }
        check_records(shapes[i].children, here + ".children", out);
    }
}

} // namespace

std::vector<std::string> check_formulas(const scene_description& scene) {
    std::vector<std::string> out;
    check_records(scene.shapes, "shapes", out);
    for (const step_description& s : scene.steps)
        for (size_t a = 0; a < s.answers.size(); ++a) {
            const auto item = s.answers[a].items.find(child_item::formula);
            if (item == s.answers[a].items.end() || !std::holds_alternative<std::string>(item->second)) continue;
            // Which slots the dialog fills is known only as the run goes.
            check(s.place + ".answers[" + std::to_string(a) + "].items." + std::to_string(child_item::formula),
                  sim::to_cp932(std::get<std::string>(item->second)), 0x1f, out);
        }
    return out;
}

std::vector<std::string> load_warnings(const scene_description& scene) {
    std::vector<std::string> out = scene.warnings;
    for (std::string& w : check_formulas(scene)) out.push_back(std::move(w));
    return out;
}

} // namespace tendrel::run
