#pragma once
// Scene building and read-back shared by the dialog and pick tests. The
// plug-in's functions are called directly with the simulated host as the
// borrowed callback host and a pick_state standing for the component's.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/entry.h"
#include "dialogs/pick.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tests/support/fixture.h"

namespace dialogs_test {

using namespace tendrel::sim;

constexpr uint32_t child_list_stream = 0x40000010;
constexpr uint32_t parent_tag_stream = 0x40000011;
constexpr uint32_t child_tag_stream = 0x40000012;
constexpr uint32_t record_stream = 0x40000013;
constexpr uint32_t state_stream = 0x40000014;
constexpr int32_t tag_owner = 0x40000010;

using ids5 = std::array<int32_t, 5>;

inline std::vector<uint8_t> bytes_of(const std::vector<int32_t>& values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    return out;
}

inline std::vector<uint8_t> float_bytes(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f);
    std::memcpy(&u, &f, sizeof u);
    return bytes_of({static_cast<int32_t>(u)});
}

// Gives j the child role: its tag holds its number, its record the rest.
inline void make_child(sim_shape& j, ids5 parents = {}, const std::string& formula = "A", int32_t flags = 0x17) {
    j.put_stream(child_tag_stream, bytes_of({j.num}), tag_owner);
    j.put_stream(record_stream, record_bytes(flags, parents.data(), formula));
}

// Gives j the parent role with these children (its tag holds its number).
inline void make_parent(sim_shape& j, const std::vector<int32_t>& children) {
    j.put_stream(parent_tag_stream, bytes_of({j.num}), tag_owner);
    j.put_stream(child_list_stream, bytes_of(children));
}

// The fields of a stored child record.
struct stored_record {
    int32_t flags = 0;
    ids5 parents{};
    std::string formula;
    bool operator==(const stored_record&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const stored_record& r) {
    os << "flags=0x" << std::hex << r.flags << std::dec << " parents=";
    for (int32_t p : r.parents) os << p << ' ';
    return os << "formula=\"" << r.formula << '"';
}

// Reads the record bytes back; a malformed record fails the test.
inline stored_record record_of(const sim_shape& j) {
    stored_record r;
    const std::vector<uint8_t>* b = j.stream_bytes(record_stream);
    if (!b) {
        ADD_FAILURE() << j.name_utf8() << " has no child record";
        return r;
    }
    auto int_at = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>((*b)[at + i]) << (8 * i);
        return static_cast<int32_t>(v);
    };
    if (b->size() < 28) {
        ADD_FAILURE() << "record of " << b->size() << " bytes";
        return r;
    }
    r.flags = int_at(0);
    for (int i = 0; i < 5; ++i) r.parents[i] = int_at(4 + 4 * i);
    int32_t n = int_at(24);
    EXPECT_EQ(b->size(), 28u + static_cast<size_t>(n)) << "length field " << n;
    r.formula.assign(b->begin() + 28, b->end());
    return r;
}

// What the user saw, one line per event, in order.
inline std::vector<std::string> seen(const scene& sc, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < sc.events.size(); ++i) {
        const event& e = sc.events[i];
        switch (e.kind) {
        case event::message: out.push_back("line: " + e.text); break;
        case event::notice: out.push_back("box: " + e.text); break;
        case event::question: out.push_back((e.ok ? "ask/OK: " : "ask/Cancel: ") + e.text); break;
        case event::dialog: out.push_back((e.ok ? "dialog/OK: " : "dialog/Cancel: ") + e.text); break;
        case event::activated: out.push_back("activate: " + e.text); break;
        }
    }
    return out;
}

using lines = std::vector<std::string>;

// Runs `act` once per host call, failing that call, on a fresh scene built
// by `setup` (which also scripts the answers) each time. Each run must end
// without a broken contract (references, brackets); a failure may end the
// exchange before every scripted answer is used. Returns the runs.
inline long sweep_host_failures(const std::function<void(scene&)>& setup, const std::function<void(scene&)>& act) {
    long n = 1;
    for (; n < 100000; ++n) {
        SCOPED_TRACE("host call " + std::to_string(n) + " failing");
        scene sc;
        setup(sc);
        sc.host_calls = 0;
        sc.fail_at = n;
        act(sc);
        lines problems;
        for (const std::string& p : sc.problems())
            if (p.find("left unused") == std::string::npos) problems.push_back(p);
        EXPECT_EQ(problems, lines{});
        if (!sc.injected || ::testing::Test::HasFailure()) break;
    }
    return n;
}

class dialog_test : public tendrel::test::scene_test {
protected:
    tendrel::pick_state picks;

    // The user invokes "Tendrel..." on s.
    bool invoke(sim_shape& s) { return tendrel::ask_shape(s, picks); }
    // The browser's selection becomes `active`.
    void select(std::vector<sim_shape*> active) {
        std::vector<tendrel::shape*> list(active.begin(), active.end());
        tendrel::active_shapes_changed(sc, static_cast<int>(list.size()), list.data(), picks);
    }
    std::array<int, 5> pending() const {
        std::array<int, 5> out{};
        for (int i = 0; i < 5; ++i) out[i] = picks.pending[i] ? 1 : 0;
        return out;
    }
    // The dialog shown last.
    const shown_dialog& last_dialog() {
        if (sc.dialogs.empty()) {
            ADD_FAILURE() << "no dialog shown";
            static shown_dialog none;
            return none;
        }
        return sc.dialogs.back();
    }
};

} // namespace dialogs_test
