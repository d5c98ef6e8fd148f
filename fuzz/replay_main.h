#pragma once
// The main of a fuzz target built without libFuzzer: runs the target once on
// every file of the directories (or files) given on the command line.
// Include it last, after LLVMFuzzerTestOneInput, with TENDREL_REPLAY_NAME
// set to the program's name for its messages.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace tendrel_replay {

inline int replay_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", TENDREL_REPLAY_NAME, path.string().c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Its own allocation, so that ASan sees the end of the input.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    return 0;
}

} // namespace tendrel_replay

int main(int argc, char** argv) {
    int files = 0, errors = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) {
                    errors += tendrel_replay::replay_file(entry.path());
                    ++files;
                }
        } else {
            errors += tendrel_replay::replay_file(arg);
            ++files;
        }
    }
    std::printf("%s: %d inputs replayed\n", TENDREL_REPLAY_NAME, files);
    return errors ? 1 : 0;
}
