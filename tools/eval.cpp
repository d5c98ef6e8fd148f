// tendrel eval: evaluates one formula in a small simulated scene, the way the
// plug-in evaluates a child, and prints what the message window shows.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "formula/evaluate.h"
#include "host/ref.h"
#include "simhost/sim.h"
#include "tools/commands.h"

namespace {

int usage(const char* problem, const char* arg) {
    if (problem) std::fprintf(stderr, "tendrel eval: %s%s\n", problem, arg ? arg : "");
    std::fputs("usage: tendrel eval [--A=V] [--B=V] [--C=V] [--D=V] [--E=V] [--time=M] [--rate=R] [--scale=S]\n"
               "                    [--name=N] [--quiet] [--japanese] [--] FORMULA\n"
               "  V, M, S: numbers (parent joint values, the child's current time, the time scale)\n"
               "  R: the host's frame rate, an integer (default 30)\n"
               "  N: the child joint's name (default \"child\")\n",
               stderr);
    return 2;
}

bool parse_float(const char* s, float& out) {
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (*end != '\0') return false;
    out = static_cast<float>(v);
    return true;
}

bool parse_int(const char* s, int& out) {
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// The value after "--name=" when arg is that option, else null.
const char* option_value(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') return arg + n + 1;
    return nullptr;
}

} // namespace

int command_eval(int argc, char** argv) {
    std::optional<float> parent_values[5];
    float time = 0, scale = 1;
    int rate = 30;
    std::string name = "child";
    bool quiet = false, japanese = false;
    const char* formula = nullptr;

    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            if (formula) return usage("more than one formula: ", arg);
            formula = arg;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        const char* v = nullptr;
        bool letter = false;
        for (int slot = 0; slot < 5; ++slot) {
            const char option[] = {'-', '-', static_cast<char>('A' + slot), '\0'};
            if ((v = option_value(arg, option))) {
                float value;
                if (!parse_float(v, value)) return usage("not a number: ", arg);
                parent_values[slot] = value;
                letter = true;
                break;
            }
        }
        if (letter) continue;
        if ((v = option_value(arg, "--time"))) {
            if (!parse_float(v, time)) return usage("not a number: ", arg);
        } else if ((v = option_value(arg, "--scale"))) {
            if (!parse_float(v, scale)) return usage("not a number: ", arg);
        } else if ((v = option_value(arg, "--rate"))) {
            if (!parse_int(v, rate)) return usage("not an integer: ", arg);
        } else if ((v = option_value(arg, "--name"))) {
            name = v;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(arg, "--japanese") == 0) {
            japanese = true;
        } else {
            return usage("unknown option: ", arg);
        }
    }
    if (!formula) return usage("no formula", nullptr);

    tendrel::sim::scene sc;
    sc.japanese = japanese;
    sc.frame_rate = rate;
    sc.time_scale = scale;
    sc.now = time;

    tendrel::sim::sim_shape& child = sc.add_joint(name, 1);
    tendrel::shape* parents[5] = {};
    for (int slot = 0; slot < 5; ++slot) {
        if (!parent_values[slot]) continue;
        tendrel::sim::sim_shape& p = sc.add_joint(std::string(1, static_cast<char>('A' + slot)), 2 + slot);
        p.joint->value = *parent_values[slot];
        parents[slot] = &p;
    }

    const std::string text = tendrel::sim::to_cp932(formula);
    float result = 0;
    {
        tendrel::ref<tendrel::motion> child_motion(child.motion());
        int consumed = 0;
        uint8_t ok = 1;
        result = tendrel::evaluate_formula(text.c_str(), sc, consumed, parents, child, *child_motion, ok,
                                           quiet ? 1 : 0);
    }

    for (const std::string& line : sc.messages()) std::printf("%s\n", line.c_str());
    std::printf("= %.9g\n", static_cast<double>(result));
    for (const std::string& p : sc.problems()) std::fprintf(stderr, "tendrel eval: host check: %s\n", p.c_str());
    return 0;
}
