#pragma once
// Shared test scaffolding: a scene that must end clean, helpers that build
// linked joints by writing their streams directly, and the plug-in loaded
// as the host loads it.
//
// Give each group its own suite name so that test names of different files
// cannot clash:  class Copies : public scene_test {};  TEST_F(Copies, ...)
//
//   scene_test                sc is a fresh scene; the test fails when
//                             sc.problems() is not empty at its end.
//   plugin_test               the same, plus `plugin`: a session on the real
//                             library (its preference flags are global to the
//                             process, so set them explicitly when it matters).
//   linked_test               a session on the plug-in linked into the tests;
//                             tendrel::use_beta_functions and friends are
//                             then the very flags it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/component.h"
#include "host/exports.h"
#include "links/codec.h"
#include "links/marks.h"
#include "simhost/plugin_loader.h"
#include "simhost/sim.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/scene_links.h"

// The factory of the plug-in linked into the test program.
extern "C" void create_interface(const tendrel::interface_id*, tendrel::unknown_interface*,
                                 tendrel::unknown_interface**, void*, void*);

namespace tendrel::test {

using sim::event;
// What a caller of a host operation sees when the operation fails.
using host_failure = sim::failure_seen;
using sim::item_value;
using sim::key_point;
using sim::scene;
using sim::shown_dialog;
using sim::sim_shape;

using ids5 = std::array<int32_t, 5>;

// Active and limited both ways: the initial flags without the bit only the
// initial record carries.
constexpr int32_t active_limited = flag_active | flag_max_limited | flag_min_limited;

// A child record as the tests see it.
struct record {
    int32_t flags = initial_child_flags;
    ids5 parents{0, 0, 0, 0, 0};
    std::string formula = "A";  // bytes as stored
    bool operator==(const record&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const record& r) {
    os << "{flags 0x" << std::hex << r.flags << std::dec << ", parents";
    for (int32_t p : r.parents) os << ' ' << p;
    return os << ", \"" << r.formula << "\"}";
}

// --- stream bytes ---

inline std::vector<uint8_t> float_bytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}
inline std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline child_record to_child_record(const record& r) {
    child_record out;
    out.flags = r.flags;
    std::copy(r.parents.begin(), r.parents.end(), out.parents);
    out.formula = r.formula;
    return out;
}
inline record from_child_record(const child_record& r) {
    record out;
    out.flags = r.flags;
    std::copy(std::begin(r.parents), std::end(r.parents), out.parents.begin());
    out.formula = r.formula;
    return out;
}
inline std::vector<uint8_t> record_bytes(int32_t flags, const int32_t parents[5], const std::string& formula) {
    record r{flags, {}, formula};
    std::copy(parents, parents + 5, r.parents.begin());
    return encode_child_record(to_child_record(r));
}
// A parent state: last value and option word.
inline std::vector<uint8_t> state_bytes(float last, int32_t option) { return encode_parent_state({last, option}); }
// Records no writer leaves, as a cut write or a damaged scene holds them:
// r's bytes cut to the first `size`, or with a length field that says
// `length` whatever follows it.
inline std::vector<uint8_t> record_cut(const record& r, size_t size) {
    std::vector<uint8_t> b = encode_child_record(to_child_record(r));
    b.resize(std::min(size, b.size()));
    return b;
}
inline std::vector<uint8_t> record_claiming(record r, int32_t length) {
    const std::string formula = std::exchange(r.formula, "");
    std::vector<uint8_t> b = encode_child_record(to_child_record(r));
    b.resize(b.size() - sizeof length);  // the length field comes last, before the formula
    return joined(joined(b, sim::ints_bytes({length})), std::vector<uint8_t>(formula.begin(), formula.end()));
}

// --- writing link streams directly ---

using scene_links::put;
inline void put_child_tag(sim_shape& s, int32_t id) { put(s, child_tag_id, encode_link_id(id)); }
inline void put_parent_tag(sim_shape& s, int32_t id) { put(s, parent_tag_id, encode_link_id(id)); }
inline void put_child_list(sim_shape& s, const std::vector<int32_t>& ids) {
    put(s, child_list_id, encode_child_list(ids));
}
inline void put_child_record(sim_shape& s, const record& r) {
    put(s, child_record_id, encode_child_record(to_child_record(r)));
}
inline void put_parent_state(sim_shape& s, float last, int32_t option) {
    put(s, parent_state_id, state_bytes(last, option));
}

// --- reading them back ---

// The record as stored; nullopt without one. A torn record fails the test.
inline std::optional<record> record_of(const sim_shape& s) {
    const auto* b = s.stream_bytes(child_record_id);
    if (!b) return std::nullopt;
    const std::optional<child_record> r = decode_child_record(*b);
    if (!r) {
        ADD_FAILURE() << s.name_utf8() << ": " << torn_link_stream(child_record_id, *b);
        return record{};
    }
    return from_child_record(*r);
}
// The record as stored; a joint without one fails the test.
inline record stored_record(const sim_shape& s) {
    auto r = record_of(s);
    if (!r) {
        ADD_FAILURE() << s.name_utf8() << " has no child record";
        return record{};
    }
    return *r;
}
inline std::vector<int32_t> child_list_of(const sim_shape& s) {
    const auto* b = s.stream_bytes(child_list_id);
    return b ? decode_child_list(*b) : std::vector<int32_t>{};
}
// The tag's id; nullopt without a whole tag.
inline std::optional<int32_t> tag_of(const sim_shape& s, uint32_t id) {
    const auto* b = s.stream_bytes(id);
    return b ? decode_link_id(*b) : std::nullopt;
}
// {last value, option word}; nullopt without the stream. A torn state fails
// the test.
inline std::optional<std::pair<float, int32_t>> parent_state_of(const sim_shape& s) {
    const auto* b = s.stream_bytes(parent_state_id);
    if (!b) return std::nullopt;
    const std::optional<parent_state> st = decode_parent_state(*b);
    if (!st) {
        ADD_FAILURE() << s.name_utf8() << ": " << torn_link_stream(parent_state_id, *b);
        return std::make_pair(0.0f, calc_while_dragging);
    }
    return std::make_pair(st->last, st->option);
}

// --- families ---

// The roles alone: the streams written as given, the names left as they are
// (for joints named with their marks already, or ids that find no joint).
// j becomes a [child] (link id = its number) with this record.
inline void make_child(sim_shape& j, ids5 parents = {}, const std::string& formula = "A",
                       int32_t flags = initial_child_flags) {
    scene_links::make_child(j, to_child_record(record{flags, parents, formula}));
}
// j becomes a [parent] (link id = its number) listing these children.
using scene_links::make_parent;

// The family as the plug-in leaves it, names marked: makes
// `child` a [child] (link id = its number) if it is none yet, makes
// `parent` a [parent] (link id = its number) if it is none yet, puts the
// parent in `slot` of the child's record and the child in the parent's list,
// and marks both names the way the plug-in does.
inline void link(sim_shape& parent, sim_shape& child, int slot) {
    if (!child.has_stream(child_tag_id) || !child.has_stream(child_record_id)) {
        make_child(child);
        child.label = name_with_child_mark(child.label, child.num);
    }
    if (!parent.has_stream(parent_tag_id) || !parent.has_stream(child_list_id)) make_parent(parent, {});
    int32_t parent_id = *tag_of(parent, parent_tag_id);
    int32_t child_id = *tag_of(child, child_tag_id);
    record r = *record_of(child);
    r.parents[size_t(slot)] = parent_id;
    put_child_record(child, r);
    auto list = child_list_of(parent);
    if (std::find(list.begin(), list.end(), child_id) == list.end()) {
        list.push_back(child_id);
        put_child_list(parent, list);
        parent.label = name_with_added_child(parent.label, child_id);
    }
}

// Sets the child's formula (and flags, when given) in its record.
inline void set_formula(sim_shape& child, const std::string& formula, std::optional<int32_t> flags = std::nullopt) {
    record r = record_of(child).value_or(record{});
    r.formula = formula;
    if (flags) r.flags = *flags;
    put_child_record(child, r);
}

// --- checks ---

// Adds a failure listing the scene's problems, if any.
inline void expect_clean(const scene& sc, const std::string& where = "") {
    auto problems = sc.problems();
    if (problems.empty()) return;
    std::string text = "simulated host problems" + (where.empty() ? "" : " (" + where + ")") + ":";
    for (const auto& p : problems) text += "\n  " + p;
    ADD_FAILURE() << text;
}

using lines = std::vector<std::string>;

// What the user saw, one line per event, in order.
inline lines seen(const scene& sc, size_t from = 0) {
    lines out;
    for (size_t i = from; i < sc.events.size(); ++i) {
        const event& e = sc.events[i];
        switch (e.kind) {
        case event::message: out.push_back("line: " + e.text); break;
        case event::notice: out.push_back("box: " + e.text); break;
        case event::question: out.push_back(std::string(e.ok ? "ask/OK: " : "ask/Cancel: ") + e.text); break;
        case event::dialog: out.push_back(std::string(e.ok ? "dialog/OK: " : "dialog/Cancel: ") + e.text); break;
        case event::activated: out.push_back("activate: " + e.text); break;
        }
    }
    return out;
}

// --- fixtures ---

class scene_test : public ::testing::Test {
protected:
    void TearDown() override { expect_clean(sc); }
    scene sc;
};

// The real library, loaded once for the whole test program.
inline sim::plugin_library& plugin_library() {
    static sim::plugin_library lib;
    return lib;
}

class plugin_test : public scene_test {
protected:
    void SetUp() override { plugin.emplace(plugin_library().create_interface, sc); }
    // The components hold host objects (the preferences dialog); end them first.
    void TearDown() override {
        plugin.reset();
        scene_test::TearDown();
    }
    std::optional<sim::session> plugin;
};

class linked_test : public scene_test {
protected:
    void SetUp() override { plugin.emplace(&::create_interface, sc); }
    void TearDown() override {
        plugin.reset();
        scene_test::TearDown();
    }
    std::optional<sim::session> plugin;
};

} // namespace tendrel::test
