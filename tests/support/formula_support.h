#pragma once
// A child joint and its parent slots in a simulated scene, and one call of
// evaluate_formula on it with what the call printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formula/evaluate.h"
#include "host/ref.h"
#include "tests/support/fixture.h"

namespace tendrel::test {

struct evaluation {
    float value = 0;
    bool ok = true;
    std::vector<std::string> lines;  // message-window lines printed by this call, UTF-8
    int consumed = -7;               // -7: not written
};

// Equal, with NaN equal to NaN and 0 distinct from -0.
inline bool same_float(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

inline uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class formula_test : public scene_test {
protected:
    sim_shape& child = sc.add_joint("child", 1);
    shape* parents[5] = {};

    sim_shape& set_parent(int slot, float value) {
        sim_shape& p = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 10 + slot + 5 * ++made_);
        p.joint->value = value;
        parents[slot] = &p;
        return p;
    }

    // text is handed over as is (bytes, code page 932).
    evaluation run(const std::string& text, bool quiet = false) { return run(text.c_str(), quiet); }
    evaluation run(const char* text, bool quiet = false) {
        const size_t before = sc.messages().size();
        evaluation e;
        uint8_t ok = 1;
        {
            ref<motion> m(child.motion());
            e.value = evaluate_formula(text, sc, e.consumed, parents, child, *m, ok, quiet ? 1 : 0);
        }
        e.ok = ok != 0;
        const auto all = sc.messages();
        e.lines.assign(all.begin() + static_cast<long>(before), all.end());
        return e;
    }

private:
    int made_ = 0;
};

inline std::vector<std::string> division_lines(const std::string& name = "child") {
    return {"Division by 0 in calculation of Tendrel.", name, ""};
}
inline std::vector<std::string> function_lines(const std::string& function, const std::string& name = "child") {
    return {"\"" + function + "()\" returned invalid value.", name, ""};
}
inline const std::string error_line = "Error in calculation of Tendrel.";
inline const std::string unidentified_line = "Unidentified error occurred in calculation of Tendrel.";

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<std::string> errors(int n) { return std::vector<std::string>(static_cast<size_t>(n), error_line); }

} // namespace tendrel::test
