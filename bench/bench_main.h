#pragma once
// The entry point the benchmark programs share. `PROGRAM --count NAME N`
// runs benchmark NAME's body N times with no timing, for instruction counts
// under callgrind (scripts/bench.sh subtracts two such runs to drop the
// setup); anything else goes to Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// count: runs the body of NAME N times; false for an unknown name or a run
// that went wrong (said on standard error). register_all: registers every
// benchmark with Google Benchmark.
inline int bench_main(int argc, char** argv, bool (*count)(const std::string& name, long iterations),
                      void (*register_all)()) {
    if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) {
        char* end = nullptr;
        const long iterations = argc == 4 ? std::strtol(argv[3], &end, 10) : 0;
        if (argc != 4 || *end != '\0' || iterations < 1) {
            std::fprintf(stderr, "usage: %s --count NAME ITERATIONS\n", argv[0]);
            return 2;
        }
        return count(argv[2], iterations) ? 0 : 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
