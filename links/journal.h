#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "links/codec.h"

namespace tendrel {

class shape;

// What an operation that writes several streams and names has written, each
// part of a shape as it was before its first write. The host has no
// transaction: a failure part-way takes the parts back, newest first.
// Record a part before its first write; later records of it are ignored.
class journal {
public:
    // existed false: the part is removed again.
    void tag(shape& s, uint32_t tag_id, int32_t old, bool existed);
    void list(shape& s, const std::vector<int32_t>& old, bool existed);
    void record(shape& s, const child_record& old);
    // Reads the name the next edit starts from and records it. A name the
    // host does not give reads as "" and is not recorded: taking a name
    // back to "" would lose the user's.
    std::string name(shape& s);
    // Each part tried twice (a host failing for a while may fail the first
    // try); a part the host still fails to take back is left.
    void undo() noexcept;

private:
    struct entry {
        shape* s;
        uint32_t part;  // a stream id, or 0 for the name
        bool existed;
        std::vector<int32_t> ids;
        child_record record;
        std::string name;
    };
    static void restore(const entry& e);
    bool first(shape& s, uint32_t part) { return kept_.insert({&s, part}).second; }
    std::vector<entry> entries_;
    std::set<std::pair<const shape*, uint32_t>> kept_;
};

} // namespace tendrel
