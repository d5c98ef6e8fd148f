// Fuzz target for evaluate_formula, its observed reading and the formula
// checker built on it. The first four bytes choose the scene
// (which parent slots are filled, quiet, the child's joint kind, matrices,
// parent values, rate); the rest is the formula text. The text is copied into
// a buffer that ends at its terminator, so a read past it is an ASan report.
//
// Built with clang and -fsanitize=fuzzer as formula_fuzz; otherwise, with
// TENDREL_FUZZ_REPLAY, as formula_replay, which runs every file of the
// directories (or files) given on its command line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formula/evaluate.h"
#include "formula/reading.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tools/lint.h"

namespace {

using namespace tendrel;

void set_identity(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// 0: identity; 1: scaled by 2 and translated; 2: singular (zero scale on x);
// 3: homogeneous weight 2.
void set_matrix(float m[16], unsigned choice) {
    set_identity(m);
    switch (choice & 3) {
    case 1:
        m[0] = m[5] = m[10] = 2.0f;
        m[12] = 1.0f;
        m[13] = -3.0f;
        m[14] = 0.5f;
        break;
    case 2:
        m[0] = 0.0f;
        break;
    case 3:
        m[15] = 2.0f;
        break;
    default:
        break;
    }
}

void fail(const char* what) {
    std::fprintf(stderr, "formula_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t head[4] = {0x03, 0, 10, 30};
    const size_t n = size < 4 ? size : 4;
    std::memcpy(head, data, n);
    data += n;
    size -= n;

    sim::scene sc;
    sc.frame_rate = static_cast<int8_t>(head[3]);
    sc.now = static_cast<float>(head[2]) * 0.5f;
    sim::sim_shape& child = sc.add_joint("child", 1, (head[0] & 0x40) ? 3 : 2);
    set_matrix(child.global, head[1]);
    set_matrix(child.local, head[1] >> 2);
    set_matrix(child.transform, head[1] >> 4);
    child.joint->first_point[0] = 1.0f;
    child.joint->second_point[1] = 4.0f;
    shape* parents[5] = {};
    for (int slot = 0; slot < 5; ++slot) {
        if (!(head[0] & (1u << slot))) continue;
        sim::sim_shape& p = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        p.joint->value = static_cast<float>(static_cast<int8_t>(head[2])) * (slot + 1) * 0.25f;
        p.joint->second_point[2] = 2.0f;
        set_matrix(p.global, head[1] >> 6);
        parents[slot] = &p;
    }
    const uint8_t quiet = (head[0] & 0x20) ? 1 : 0;

    // The text ends at its first zero, if any; the buffer ends right after it.
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data, length);
    text[length] = '\0';

    float result;
    uint8_t ok = 1;
    {
        ref<motion> m(child.motion());
        int consumed = -1;
        result = evaluate_formula(text.get(), sc, consumed, parents, child, *m, ok, quiet);
        if (consumed != -1 && (consumed < 1 || static_cast<size_t>(consumed) > length))
            fail("consumed outside the text");
    }
    if (!ok && (result != 0 || std::signbit(result))) fail("a failure did not yield 0");
    if (quiet && !sc.messages().empty()) fail("a quiet evaluation printed");
    if (ok && !sc.messages().empty()) fail("a successful evaluation printed");
    if (!ok && !quiet && sc.messages().empty()) fail("a failure printed nothing");
    if (!sc.problems().empty()) fail(sc.problems().front().c_str());

    // The same scan observed, as the formula checker reads it: its steps lie
    // in the text, and a text that evaluated without failure has none.
    {
        ref<motion> m(child.motion());
        for (const reading_step& s : read_formula(text.get(), sc, parents, child, *m)) {
            if (s.at > length || s.end > length + 1) fail("a reading step outside the text");
            if (ok && s.kind == reading_step::failed) fail("the reading failed where the evaluation did not");
        }
    }
    for (const std::string& line : cli::lint_formula(std::string(text.get(), length), head[0] & 0x1f))
        if (line.empty()) fail("an empty warning");
    return 0;
}

#if defined(TENDREL_FUZZ_REPLAY)
#define TENDREL_REPLAY_NAME "formula_replay"
#include "fuzz/replay_main.h"
#endif
