// Fuzz target for the scene files of `tendrel run`. Any text either is
// refused with a scene_error, or loads; a scene that loads must survive the
// way through the simulated host and back to a file unchanged: build,
// capture, save, load again.
//
// Built with clang and -fsanitize=fuzzer as scene_fuzz; otherwise, with
// TENDREL_FUZZ_REPLAY, as scene_replay, which runs every file of the
// directories (or files) given on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "simhost/sim.h"
#include "tools/run/run_scene.h"

namespace {

void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "scene_fuzz: %s\n%s\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tendrel::run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    scene_description scene;
    try {
        scene = parse_scene(text);
    } catch (const scene_error& e) {
        if (std::string(e.what()).empty()) fail("a refusal without a reason", text);
        return 0;
    } catch (const std::exception& e) {
        fail(e.what(), text);
    }
    try {
        tendrel::sim::scene sc;
        build_scene(scene, sc);
        scene_description captured = capture_scene(sc);
        if (!same_scene(scene, captured)) fail("the host changed the scene", text);
        std::string saved = save_scene(captured);
        scene_description again = parse_scene(saved);
        if (!same_scene(scene, again)) fail("the saved scene loads differently", saved);
        if (save_scene(again) != saved) fail("saving is not stable", saved);
        if (!sc.problems().empty()) fail("the host reports problems", text);
    } catch (const scene_error& e) {
        fail((std::string("a saved scene was refused: ") + e.place + ": " + e.what()).c_str(), text);
    } catch (const std::exception& e) {
        fail(e.what(), text);
    }
    return 0;
}

#if defined(TENDREL_FUZZ_REPLAY)
#define TENDREL_REPLAY_NAME "scene_replay"
#include "fuzz/replay_main.h"
#endif
