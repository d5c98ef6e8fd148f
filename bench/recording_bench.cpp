// What `tendrel run --csv --svg` costs to record a play and write its
// outputs: time and the peak of heap memory, against frames and joints.
// Every joint changes at every frame, the worst case for the recording.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tools/run/run_plot.h"

namespace {

// Heap in use and its peak, counted at every allocation of the program.
std::atomic<long long> in_use{0}, peak{0};

// Without glibc both counters stay at zero, and so does the reported peak.
void count_up(void* p) {
#if defined(__GLIBC__)
    // The usable size is what the allocator really set aside, so count_down can ask for the same
    // figure again and no size has to be stored.
    const long long now = in_use += static_cast<long long>(malloc_usable_size(p));
    // A failed exchange reloads high, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    for (long long high = peak; now > high && !peak.compare_exchange_weak(high, now);) {
    }
#else
    (void)p;
#endif
}

void count_down(void* p) {
#if defined(__GLIBC__)
    if (p) in_use -= static_cast<long long>(malloc_usable_size(p));
#else
    (void)p;
#endif
}

class counting_sink final : public tendrel::run::text_sink {
public:
    bool put(std::string_view text) override {
        // The CSV text is counted and dropped, so it adds nothing to the heap peak; the SVG comes
        // back as a whole string and does.
        bytes += text.size();
        return true;
    }
    size_t bytes = 0;
};

void record_and_write(long long frames, int joints) {
    tendrel::run::plot_recording recording;
    std::vector<tendrel::run::joint_sample> start;
    for (int j = 0; j < joints; ++j) start.push_back({j + 1, "J" + std::to_string(j + 1), 0, -180, 180, {}});
    recording.begin_play(start);
    std::vector<float> values(static_cast<size_t>(joints));
    for (long long f = 0; f < frames; ++f) {
        // Values run from -180 to 179: joint index 4 at frame 100 gives 500 % 360 - 180 = -40.
        for (int j = 0; j < joints; ++j) values[static_cast<size_t>(j)] = static_cast<float>((f * (j + 1)) % 360) - 180;
        recording.add_frame(f, values);
    }
    counting_sink csv;
    tendrel::run::plot_csv(recording, {}, csv);
    const std::string svg = tendrel::run::plot_svg(recording, "bench");
    benchmark::DoNotOptimize(csv.bytes + svg.size());
}

void Recording(benchmark::State& state) {
    const long long frames = state.range(0);
    const int joints = static_cast<int>(state.range(1));
    long long most = 0;
    for (auto _ : state) {
        // The peak restarts from the present use, so earlier runs do not show in this one's
        // growth.
        peak = in_use.load();
        const long long before = in_use;
        record_and_write(frames, joints);
        most = std::max(most, peak - before);
    }
    state.counters["peak_heap_MB"] = static_cast<double>(most) / (1 << 20);
    state.counters["values"] = static_cast<double>(frames * joints);
}

BENCHMARK(Recording)
    ->ArgNames({"frames", "joints"})
    ->Args({1000, 100})
    ->Args({10000, 100})
    ->Args({100001, 100})
    ->Args({10000, 10})
    ->Args({10000, 1000})
    ->Args({1000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

void* operator new(size_t size) {
    // malloc(0) may return null, which would pass for exhausted memory.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    count_up(p);
    return p;
}
void operator delete(void* p) noexcept {
    // Must come before free, since the size is read from the live block.
    count_down(p);
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    count_down(p);
    std::free(p);
}

BENCHMARK_MAIN();
