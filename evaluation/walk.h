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

// Open addressing with linear probing; erase shifts back, so there are no
// tombstones and the path can grow and shrink a hundred thousand times
// without a heap allocation per step.
class path_set {
public:
    bool contains(const shape* s) const {
        if (count_ == 0) return false;
        for (size_t i = slot_of(s);; i = (i + 1) & mask_) {
            if (slots_[i] == s) return true;
            if (!slots_[i]) return false;
        }
    }

    void insert(const shape* s) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = slot_of(s);
        while (slots_[i]) {
            if (slots_[i] == s) return;
            i = (i + 1) & mask_;
        }
        slots_[i] = s;
        ++count_;
    }

    void erase(const shape* s) {
        if (count_ == 0) return;
        size_t i = slot_of(s);
        while (slots_[i] != s) {
            if (!slots_[i]) return;
            i = (i + 1) & mask_;
        }
        // Pull later members of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
            size_t home = slot_of(slots_[j]);
            if (((j - home) & mask_) >= ((j - hole) & mask_)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = nullptr;
        --count_;
    }

    size_t size() const { return count_; }

private:
    size_t slot_of(const shape* s) const {
        uint64_t x = reinterpret_cast<uintptr_t>(s);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x) & mask_;
    }

    void grow() {
        std::vector<const shape*> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, nullptr);
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const shape* s : old)
            if (s) insert(s);
    }

    std::vector<const shape*> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// A front for path_index: a bit filter over the shapes on the path, small
// enough to stay in the near caches, so that a child that is not on the path
// (nearly every child) is told so without a probe into the large index,
// whose entries are scattered over memory. It never answers no for a member;
// a yes may be wrong, and the caller then asks the index. Members cannot be
// removed: a popped frame leaves its bits set until the next reset, so it
// counts every shape added and asks for a reset (and the path to be added
// again) once it is crowded.
class path_filter {
public:
    path_filter() { reset(0); }

    bool may_contain(const shape* s) const {
        const uint64_t h = mix(s);
        const uint64_t b = bits_of(h);
        return (words_[word_of(h)] & b) == b;
    }

    void add(const shape* s) {
        const uint64_t h = mix(s);
        words_[word_of(h)] |= bits_of(h);
        ++added_;
    }

    // So many shapes were added since the last reset that a wrong yes grows likely.
    bool crowded() const { return added_ * bits_per_shape > words_.size() * 64; }

    // Empties the filter with room for `shapes` before it is crowded.
    void reset(size_t shapes) {
        const size_t words = std::max(min_words, (shapes * bits_per_shape + 63) / 64);
        words_.assign(words, 0);  // keeps the capacity of a larger filter
        added_ = 0;
    }

    size_t size_in_words() const { return words_.size(); }

private:
    // With two bits per shape in one word and at least 8 bits of filter per
    // shape added, fewer than one child in 20 needs the index.
    static constexpr size_t bits_per_shape = 8;
    static constexpr size_t min_words = 64;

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

    std::vector<uint64_t> words_;
    size_t added_ = 0;
};

// The shapes met on a walk, each with the index of the frame it was last
// given in the walk's stack. A frame popped off the stack leaves its entry
// behind: the entry is stale as soon as that index no longer holds the
// shape, which the caller checks against its stack. So popping a frame
// costs nothing, however deep the path; a child costs a probe, and a
// second one on the same slot when it becomes a frame. clear() empties the
// table at once and keeps its room for the next walk.
class path_index {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // The frame index last recorded for s, or none.
    uint32_t find(const shape* s) const {
        if (count_ == 0) return none;
        for (size_t i = slot_of(s);; i = (i + 1) & mask_) {
            const entry& e = entries_[i];
            if (e.walk != walk_) return none;
            if (e.key == s) return e.frame;
        }
    }

    // Asks for the slot of s to be brought near, ahead of a set() or find()
    // among many: their slots are far apart in a large table, and fetched
    // one after the other they cost a full wait each.
    void prefetch(const shape* s) const {
#if defined(__GNUC__)
        if (!entries_.empty()) __builtin_prefetch(&entries_[slot_of(s)], 1);
#else
        (void)s;
#endif
    }

    // Records that s now stands at frame index `frame`.
    void set(const shape* s, uint32_t frame) {
        if ((count_ + 1) * 2 > entries_.size()) grow();
        size_t i = slot_of(s);
        while (entries_[i].walk == walk_ && entries_[i].key != s) i = (i + 1) & mask_;
        if (entries_[i].walk != walk_) ++count_;
        entries_[i] = entry{s, frame, walk_};
    }

    void clear() {
        count_ = 0;
        if (++walk_ == 0) {
            for (entry& e : entries_) e.walk = 0;
            walk_ = 1;
        }
    }

    size_t capacity() const { return entries_.size(); }

private:
    // Only entries written since the last clear() count; the others are empty.
    struct entry {
        const shape* key;
        uint32_t frame;
        uint32_t walk;
    };

    size_t slot_of(const shape* s) const {
        uint64_t x = reinterpret_cast<uintptr_t>(s);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x) & mask_;
    }

    void grow() {
        std::vector<entry> old = std::move(entries_);
        entries_.assign(old.empty() ? 64 : old.size() * 2, entry{nullptr, none, 0});
        mask_ = entries_.size() - 1;
        for (const entry& e : old) {
            if (e.walk != walk_) continue;
            size_t i = slot_of(e.key);
            while (entries_[i].walk == walk_) i = (i + 1) & mask_;
            entries_[i] = e;
        }
    }

    std::vector<entry> entries_;
    size_t mask_ = 0;
    size_t count_ = 0;
    uint32_t walk_ = 1;
};

} // namespace tendrel
