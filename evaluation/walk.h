#pragma once
// Bookkeeping shared by the walks over links: the set of shapes on the
// current path, so that a loop of links (an old scene, a copy, a hand-edited
// file) ends instead of running forever; and the room the propagation walk
// works in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tendrel {

class shape;

// The shapes on the path of a walk, pushed and popped with its levels: a bit
// filter that stays in cache, exact through per-word chains (docs/performance.md).
class path_members {
public:
    path_members() { reset(0); }

    bool contains(const shape* s) const {
        const uint64_t h = mix(s);
        const size_t w = word_of(h);
        const uint64_t b = bits_of(h);
        if ((words_[w] & b) != b) return false;
        for (uint32_t i = heads_[w]; i != none; i = members_[i].prev)
            if (members_[i].node == s) return true;
        return false;
    }

    // s must not be on the path already.
    void push(const shape* s) {
        members_.push_back(member{s, none});
        if ((added_ + 1) * bits_per_shape > words_.size() * 64) {
            // Room for as many again as are on the path.
            reset(2 * members_.size());
            for (size_t i = 0; i < members_.size(); ++i) link(i);
        } else {
            link(members_.size() - 1);
        }
    }

    void pop() {
        const member& m = members_.back();
        heads_[word_of(mix(m.node))] = m.prev;
        members_.pop_back();
    }

    size_t size() const { return members_.size(); }

    // Empties the path; the room stays for the next walk. A walk that never
    // went below its first parent left the filter empty.
    void clear() {
        members_.clear();
        if (added_ != 0) reset(0);
    }

    size_t capacity() const { return std::max(words_.capacity(), members_.capacity()); }

private:
    static constexpr uint32_t none = UINT32_MAX;
    // Two bits per shape in one word, and at least 8 bits of filter per
    // shape added: fewer than one child in 20 goes on to a chain.
    static constexpr size_t bits_per_shape = 8;
    static constexpr size_t min_words = 64;

    struct member {
        const shape* node;
        uint32_t prev;  // the member before it behind the same word
    };

    void link(size_t i) {
        const uint64_t h = mix(members_[i].node);
        const size_t w = word_of(h);
        words_[w] |= bits_of(h);
        members_[i].prev = heads_[w];
        heads_[w] = static_cast<uint32_t>(i);
        ++added_;
    }

    void reset(size_t shapes) {
        const size_t words = std::max(min_words, (shapes * bits_per_shape + 63) / 64);
        words_.assign(words, 0);  // keeps the capacity of a larger filter
        heads_.assign(words, none);
        added_ = 0;
    }

    static uint64_t mix(const shape* s) {
        uint64_t x = reinterpret_cast<uintptr_t>(s);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }
    // Any size, not only powers of two: the high half of a product.
    size_t word_of(uint64_t h) const { return static_cast<size_t>(((h & 0xffffffffu) * words_.size()) >> 32); }
    static uint64_t bits_of(uint64_t h) { return (uint64_t{1} << (h >> 58)) | (uint64_t{1} << ((h >> 52) & 63)); }

    std::vector<member> members_;  // the path, in stack order
    std::vector<uint64_t> words_;
    std::vector<uint32_t> heads_;  // per word: the newest member behind it, or none
    size_t added_ = 0;             // links since the last reset
};

// One parent whose children the propagation walk is visiting: its child
// ids are ids[next, end) of the walk's buffer, which ends with them while
// it is on top.
struct parent_level {
    size_t begin, next, end;
};

// The room one propagation walk works in: the parents' child ids, the
// stack of parent levels and the path.
//
// Why it is static: every value change and every frame of a play starts a
// walk (one per listed part), and long chains need large buffers; made
// afresh each time, they would be allocated and faulted in again at every
// change. So one space lives as long as the library and is lent to each
// walk through space_lease. It holds no link data between walks: the lease
// empties it when the walk ends (link data is never cached), keeping only
// the capacity, and gives back room beyond kept_entries.
//
// Why the busy flag: a walk can start inside a walk, when a host call made
// by the walk (setting a joint's value, asking for an update) calls a
// handler of the component again before it returns. The shared space is
// then taken, so the inner walk gets a space of its own for its duration.
// There are no threads: the host calls the plug-in on one thread, one call
// at a time.
struct walk_space {
    std::vector<int32_t> ids;
    std::vector<parent_level> stack;
    path_members path;
    bool busy = false;
};

// Beyond this, a walk's room is given back when it ends.
constexpr size_t kept_walk_entries = size_t{1} << 18;

// The walk space for one walk: the shared one, or one of its own for a walk
// inside a walk (made only then, not for every part a handler lists).
class space_lease {
public:
    space_lease()
        : own_(shared().busy ? std::make_unique<walk_space>() : nullptr), space_(own_ ? *own_ : shared()) {
        space_.busy = true;
    }
    ~space_lease() {
        space_.ids.clear();
        space_.stack.clear();
        space_.path.clear();
        if (space_.stack.capacity() > kept_walk_entries || space_.ids.capacity() > kept_walk_entries ||
            space_.path.capacity() > kept_walk_entries)
            space_ = walk_space{};
        space_.busy = false;
    }
    space_lease(const space_lease&) = delete;
    space_lease& operator=(const space_lease&) = delete;
    walk_space& operator*() { return space_; }

private:
    static walk_space& shared() {
        static walk_space s;
        return s;
    }
    std::unique_ptr<walk_space> own_;
    walk_space& space_;
};

} // namespace tendrel
