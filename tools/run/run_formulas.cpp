#include "tools/run/run_formulas.h"

#include <optional>
#include <variant>

#include "dialogs/child_dialog.h"
#include "links/codec.h"
#include "simhost/sim.h"
#include "tools/lint.h"
#include "tools/run/run_interrupt.h"

namespace tendrel::run {

namespace {

void check(const std::string& place, const std::string& cp932, unsigned given_slots, std::vector<std::string>& out) {
    for (const std::string& w : cli::lint_formula(cp932, given_slots))
        out.push_back(place + ": formula \"" + sim::to_utf8(cp932) + "\": " + w);
}

// The slots a shape's child record fills (bit i for slot i), or none
// without a whole record.
std::optional<unsigned> record_slots(const shape_description& shape) {
    const auto record = shape.streams.find(child_record_id);
    if (record == shape.streams.end()) return std::nullopt;
    const std::optional<child_record> r = decode_child_record(record->second);
    if (!r) return std::nullopt;
    unsigned given = 0;
    for (int slot = 0; slot < slot_count; ++slot)
        if (r->parents[slot] != 0) given |= 1u << slot;
    return given;
}

void check_records(const std::vector<shape_description>& shapes, const std::string& place,
                   std::vector<std::string>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        stop_if_interrupted();
        const std::string here = place + "[" + std::to_string(i) + "]";
        // A torn record is reported as such; its formula is not read.
        if (const std::optional<unsigned> given = record_slots(shapes[i])) {
            const std::string formula = decode_child_record(shapes[i].streams.at(child_record_id))->formula;
            check(link_place(shapes[i], here, link_field::formula), formula, *given, out);
        }
        check_records(shapes[i].children, here + ".children", out);
    }
}

const shape_description* find_shape(const std::vector<shape_description>& shapes, int32_t number) {
    for (const shape_description& s : shapes) {
        if (s.number == number) return &s;
        if (const shape_description* c = find_shape(s.children, number)) return c;
    }
    return nullptr;
}

// The slots the child dialog leaves filled: those of the record as the file
// has it, less the ones the answer deletes, with the ones it picks anew.
// Steps before it may change them; without a record every slot counts.
unsigned slots_left(const scene_description& scene, const step_description& s, const sim::answer& a) {
    const shape_description* shape = s.numbers.empty() ? nullptr : find_shape(scene.shapes, s.numbers[0]);
    const std::optional<unsigned> record = shape ? record_slots(*shape) : std::nullopt;
    unsigned given = record.value_or((1u << slot_count) - 1);
    for (int slot = 0; slot < slot_count; ++slot) {
        const auto choice = a.items.find(child_item::slot(slot));
        if (choice == a.items.end() || !std::holds_alternative<int>(choice->second)) continue;
        if (std::get<int>(choice->second) == slot_choice::remove) given &= ~(1u << slot);
        if (std::get<int>(choice->second) == slot_choice::pick) given |= 1u << slot;
    }
    return given;
}

} // namespace

std::vector<std::string> check_formulas(const scene_description& scene) {
    std::vector<std::string> out;
    check_records(scene.shapes, "shapes", out);
    for (const step_description& s : scene.steps)
        for (size_t a = 0; a < s.answers.size(); ++a) {
            const auto item = s.answers[a].items.find(child_item::formula);
            if (item == s.answers[a].items.end() || !std::holds_alternative<std::string>(item->second)) continue;
            check(s.place + ".answers[" + std::to_string(a) + "].items." + std::to_string(child_item::formula),
                  sim::to_cp932(std::get<std::string>(item->second)), slots_left(scene, s, s.answers[a]), out);
        }
    return out;
}

std::vector<std::string> load_warnings(const scene_description& scene) {
    std::vector<std::string> out = scene.warnings;
    for (std::string& w : check_formulas(scene)) out.push_back(std::move(w));
    return out;
}

} // namespace tendrel::run
