// Fuzz target for the link-record readers: a small family whose link streams
// (and one name) come from the fuzzer, then the callbacks that read them:
// start_up, a value change, a drag, a time change, a dialog opening with
// scripted answers, picks, a copy and a last value change over every joint.
//
// The family: P (1) -> C (2, inside P) -> G (3); X (4) is a plain joint to
// pick. Input: two bytes choosing the operations and the answers, then
// eleven segments, one per stream (and C's name), each a control byte and
// its bytes: 0xFF no stream; 0x80..0xFE the family's own stream; 0..0x7F
// that many bytes follow (fewer if the input ends).
//
// Every input must end without an exception reaching the host, with every
// reference released and every bracket closed (answers the script could not
// fit are no fault), and every link stream the plug-in changed must be whole.
//
// Built with clang and -fsanitize=fuzzer as links_fuzz; otherwise, with
// TENDREL_FUZZ_REPLAY, as links_replay, which runs every file of the
// directories (or files) given on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/component.h"
#include "host/exports.h"
#include "links/codec.h"
#include "common/settings.h"
#include "simhost/plugin_loader.h"
#include "simhost/sim.h"

extern "C" void create_interface(const tendrel::interface_id*, tendrel::unknown_interface*,
                                 tendrel::unknown_interface**, void*, void*);

namespace {

using namespace tendrel;
using sim::sim_shape;


void fail(const std::string& what) {
    std::fprintf(stderr, "links_fuzz: %s\n", what.c_str());
    std::abort();
}

child_record record(int32_t flags, int32_t a, int32_t b, const char* formula) {
    child_record r;
    r.flags = flags;
    r.parents[0] = a;
    r.parents[1] = b;
    r.formula = formula;
    return r;
}

struct input {
    const uint8_t* data;
    size_t size;
    uint8_t byte(uint8_t otherwise) {
        if (size == 0) return otherwise;
        --size;
        return *data++;
    }
    // nullopt: no stream; otherwise the bytes (the default when asked).
    std::optional<std::vector<uint8_t>> segment(const std::vector<uint8_t>& own) {
        const uint8_t control = byte(0x80);
        if (control == 0xFF) return std::nullopt;
        if (control & 0x80) return own;
        const size_t n = control < size ? control : size;
        std::vector<uint8_t> out(data, data + n);
        data += n;
        size -= n;
        return out;
    }
};

using snapshot = std::map<std::pair<const sim_shape*, uint32_t>, std::vector<uint8_t>>;

snapshot take(sim::scene& sc) {
    snapshot out;
    for (sim_shape* s : sc.all_shapes())
        for (const auto& [id, bytes] : s->streams()) out[{s, id}] = bytes;
    return out;
}

// Streams that differ from `before` were written by the plug-in.
void check_written(sim::scene& sc, const snapshot& before, const char* after) {
    for (sim_shape* s : sc.all_shapes())
        for (const auto& [id, bytes] : s->streams()) {
            auto it = before.find({s, id});
            if (it != before.end() && it->second == bytes) continue;
            if (!as_written(id, bytes))
                fail(std::string("torn stream ") + std::to_string(id) + " of " + std::to_string(bytes.size()) +
                     " bytes on \"" + s->name_utf8() + "\" after " + after);
        }
}

// Up to four scripted answers from two bytes, four bits each: dialog or
// question, OK or Cancel, and for a dialog one of four sets of items.
void script(sim::scene& sc, uint8_t a, uint8_t b) {
    const std::map<int, sim::item_value> items[4] = {
        {},
        {{3, 1}, {15, std::string("A*2+B")}, {5, 2}},    // slot A new, slot B deleted
        {{21, 2}, {0, true}, {2, 1}},                    // abandon and bake; parent: drag option, first child
        {{21, 3}, {18, true}, {13, true}, {20, 1}},      // bake on key frames, delete keys, limits
    };
    const unsigned nibbles[4] = {a & 15u, unsigned(a) >> 4, b & 15u, unsigned(b) >> 4};
    for (unsigned n : nibbles) {
        if (n & 1)
            sc.answer_dialog((n & 2) != 0, items[(n >> 2) & 3]);
        else
            sc.answer_question((n & 2) != 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input in{data, size};
    const uint8_t ops = in.byte(0);
    const uint8_t answers_a = in.byte(0x1b), answers_b = in.byte(0x6e);

    sim::scene sc;
    sc.frames = 3;
    sc.japanese = (ops & 0x04) != 0;
    sc.kept_preferences = std::map<int, bool>{{0, (ops & 0x08) != 0}, {1, (ops & 0x40) != 0}};
    sim_shape& p = sc.add_joint("P", 1);
    sim_shape& c = sc.add_joint("C", 2, 3, &p);
    sim_shape& g = sc.add_joint("G", 3);
    sim_shape& x = sc.add_joint("X", 4);
    p.joint->keys = {{0, 0}, {2, 40}};

    const struct {
        sim_shape* s;
        uint32_t id;
        std::vector<uint8_t> own;
    } streams[] = {
        {&p, child_list_id, encode_child_list({2})},
        {&p, parent_tag_id, encode_link_id(1)},
        {&p, parent_state_id, encode_parent_state({0, calc_while_dragging})},
        {&c, child_tag_id, encode_link_id(2)},
        {&c, child_record_id,
         encode_child_record(record(flag_active | flag_max_limited | flag_min_limited | flag_show_result, 1, 0, "A*2"))},
        {&c, child_list_id, encode_child_list({3})},
        {&c, parent_tag_id, encode_link_id(2)},
        {&c, parent_state_id, encode_parent_state({-1, 0})},
        {&g, child_tag_id, encode_link_id(3)},
        {&g, child_record_id, encode_child_record(record(initial_child_flags, 2, 1, "A+B"))},
    };
    for (const auto& st : streams) {
        auto bytes = in.segment(st.own);
        if (bytes) st.s->put_stream(st.id, std::move(*bytes), owner_of(st.id));
    }
    p.label = "P[parent] 2";
    g.label = "G[child] 3";
    const std::string own_name = "C[child] 2[parent] 3";
    auto name = in.segment(std::vector<uint8_t>(own_name.begin(), own_name.end()));
    c.label = name ? std::string(name->begin(), name->end()) : std::string();

    use_beta_functions = false;
    optimize_calculation = false;
    snapshot before = take(sc);
    {
        sim::session session(&::create_interface, sc);
        session.start_up();
        check_written(sc, before, "start_up");

        p.joint->value = static_cast<float>(static_cast<int8_t>(ops)) * 0.5f;
        session.value_changed({&p});
        check_written(sc, before, "a value change");
        session.drag(p);
        sc.set_current_time(1);
        session.sequence_changed(1, sc.all_joints());
        check_written(sc, before, "a drag and a time change");

        sim_shape* asked[4] = {&p, &c, &g, &x};
        script(sc, answers_a, answers_b);
        session.ask_shape(*asked[ops & 3]);
        check_written(sc, before, "a dialog");
        session.select({&x});
        session.select({&p});
        session.select({&c});
        check_written(sc, before, "picks");

        std::vector<sim_shape*> originals;
        switch ((ops >> 4) & 3) {
        case 0: originals = {&p}; break;
        case 1: originals = {&c}; break;
        case 2: originals = {&g}; break;
        default: originals = {&p, &g}; break;
        }
        const std::vector<sim_shape*> copies = sc.copy(originals);
        before = take(sc);
        session.copied(copies);
        check_written(sc, before, "a copy");
        session.value_changed(sc.all_joints());
        check_written(sc, before, "a value change over every joint");
    }
    // A fixed script cannot fit every scene: answers missing, left over, or
    // naming items the dialog shown does not have are no fault of the plug-in.
    for (const std::string& problem : sc.problems())
        if (problem.find("answer") == std::string::npos) fail(problem);
    return 0;
}

#if defined(TENDREL_FUZZ_REPLAY)
#define TENDREL_REPLAY_NAME "links_replay"
#include "fuzz/replay_main.h"
#endif
