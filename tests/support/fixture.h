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
#include <vector>

#include "host/component.h"
#include "host/exports.h"
#include "links/records.h"
#include "simhost/plugin_loader.h"
#include "simhost/sim.h"
#include "tests/support/fault_sweep.h"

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

// A child record as the tests see it.
struct record {
    int32_t flags = 0x17;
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

using sim::ints_bytes;
using sim::record_bytes;
inline std::vector<uint8_t> ints_bytes(const std::vector<int32_t>& values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) {
        auto b = sim::ints_bytes({v});
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
inline std::vector<uint8_t> float_bytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}
inline std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A parent state: last value and option word.
inline std::vector<uint8_t> state_bytes(float last, int32_t option) { return joined(float_bytes(last), ints_bytes({option})); }

// --- writing link streams directly ---

inline void put_child_tag(sim_shape& s, int32_t id) { s.put_stream(child_tag_id, ints_bytes({id}), tag_owner); }
inline void put_parent_tag(sim_shape& s, int32_t id) { s.put_stream(parent_tag_id, ints_bytes({id}), tag_owner); }
inline void put_child_list(sim_shape& s, const std::vector<int32_t>& ids) { s.put_stream(child_list_id, ints_bytes(ids), 0); }
inline void put_child_record(sim_shape& s, const record& r) {
    s.put_stream(child_record_id, record_bytes(r.flags, r.parents.data(), r.formula), 0);
}
inline void put_parent_state(sim_shape& s, float last, int32_t option) {
    s.put_stream(parent_state_id, state_bytes(last, option), 0);
}

// --- reading them back ---

// The record as stored; nullopt without one. A record whose fields do not
// fit its size fails the test.
inline std::optional<record> record_of(const sim_shape& s) {
    const auto* b = s.stream_bytes(child_record_id);
    if (!b) return std::nullopt;
    auto word = [&](size_t at) {
        int32_t v = 0;
        if (at + 4 <= b->size()) std::memcpy(&v, b->data() + at, 4);
        return v;
    };
    EXPECT_GE(b->size(), 28u) << "child record of " << s.name_utf8() << " too short";
    record r;
    r.flags = word(0);
    for (int i = 0; i < 5; ++i) r.parents[size_t(i)] = word(4 + 4 * size_t(i));
    int32_t n = word(24);
    EXPECT_EQ(b->size(), 28u + size_t(std::max(n, 0))) << "child record of " << s.name_utf8() << " has length " << n;
    if (n > 0 && b->size() >= 28u + size_t(n)) r.formula.assign(b->begin() + 28, b->begin() + 28 + n);
    else r.formula.clear();
    return r;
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
inline std::vector<int32_t> child_list_of(const sim_shape& s) { return s.stream_ints(child_list_id); }
inline std::optional<int32_t> tag_of(const sim_shape& s, uint32_t id) {
    auto v = s.stream_ints(id);
    if (!s.has_stream(id) || v.empty()) return std::nullopt;
    return v[0];
}
// {last value, option word}; nullopt without the stream.
inline std::optional<std::pair<float, int32_t>> parent_state_of(const sim_shape& s) {
    const auto* b = s.stream_bytes(parent_state_id);
    if (!b) return std::nullopt;
    float last = 0;
    int32_t option = 0x10;
    if (b->size() >= 4) std::memcpy(&last, b->data(), 4);
    if (b->size() >= 8) std::memcpy(&option, b->data() + 4, 4);
    return std::make_pair(last, option);
}

// --- families ---

// The roles alone: the streams written as given, the names left as they are
// (for joints named with their marks already, or ids that find no joint).
// j becomes a [child] (link id = its number) with this record.
inline void make_child(sim_shape& j, ids5 parents = {}, const std::string& formula = "A", int32_t flags = 0x17) {
    put_child_tag(j, j.num);
    put_child_record(j, record{flags, parents, formula});
}
// j becomes a [parent] (link id = its number) listing these children.
inline void make_parent(sim_shape& j, const std::vector<int32_t>& children) {
    put_parent_tag(j, j.num);
    put_child_list(j, children);
}

// The family as the plug-in leaves it, names marked: makes
// `child` a [child] (link id = its number) if it is none yet, makes
// `parent` a [parent] (link id = its number) if it is none yet, puts the
// parent in `slot` of the child's record and the child in the parent's list,
// and marks both names the way the plug-in does.
inline void link(sim_shape& parent, sim_shape& child, int slot) {
    if (!child.has_stream(child_tag_id) || !child.has_stream(child_record_id)) {
        make_child(child);
        child.label += "[child] " + std::to_string(child.num);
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
        std::string id = std::to_string(child_id);
        auto p = parent.label.find("[parent]");
        auto c = parent.label.find("[child]");
        if (p == std::string::npos)
            parent.label += "[parent] " + id;
        else if (c != std::string::npos && p < c)
            parent.label.insert(c, " " + id);
        else
            parent.label += " " + id;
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
