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

} // namespace tendrel
