#include "tools/run/run_formulas.h"

#include <optional>
#include <variant>

#include "dialogs/child_dialog.h"
#include "links/codec.h"
#include "simhost/sim.h"
#include "tools/lint.h"

namespace tendrel::run {

namespace {

void check(const std::string& place, const std::string& cp932, unsigned given_slots, std::vector<std::string>& out) {
    for (const std::string& w : cli::lint_formula(cp932, given_slots))
        out.push_back(place + ": formula \"" + sim::to_utf8(cp932) + "\": " + w);
}

void check_records(const std::vector<shape_description>& shapes, const std::string& place,
                   std::vector<std::string>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        const std::string here = place + "[" + std::to_string(i) + "]";
        const auto bytes = shapes[i].streams.find(child_record_id);
        // A torn record is reported as such; its formula is not read.
        const std::optional<child_record> r =
            bytes == shapes[i].streams.end() ? std::nullopt : decode_child_record(bytes->second);
        if (r) {
            unsigned given = 0;
            for (int slot = 0; slot < slot_count; ++slot)
                if (r->parents[slot] != 0) given |= 1u << slot;
            check(link_place(shapes[i], here, link_field::formula), r->formula, given, out);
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

} // namespace tendrel::run
