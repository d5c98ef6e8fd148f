#pragma once
// Bookkeeping shared by the walks over links: the set of shapes on the
// current path, so that a loop of links (an old scene, a copy, a hand-edited
// file) ends instead of running forever.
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
