#pragma once
// Bookkeeping shared by the walks over links: the set of shapes on the
// current path, so that a loop of links (an old scene, a copy, a hand-edited
// file) ends instead of running forever.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tendrel {

class shape;

// The shapes on the path of a walk, pushed and popped with its frames: a bit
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

} // namespace tendrel
