// The tag index's flat table: (stream id, first four bytes) to the oldest shape.
#pragma once

#include "simhost/sim.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tendrel::sim {

inline uint64_t tag_key(uint32_t id, const uint8_t* first4) {
    uint32_t k;
    std::memcpy(&k, first4, 4);
    return (uint64_t(id) << 32) | k;
}

// Open addressing, one table per stream id: one probe per joint walked.
// Neighbouring ids share a stretch of slots, stretches spread by a hash so
// that sources' and copies' ids never fold onto one run (docs/performance.md).
class flat_index {
public:
    sim_shape* find(uint64_t key) const {
        if (count_ == 0) return nullptr;
        for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
            if (!slots_[i].value) return nullptr;
            if (slots_[i].key == key) return slots_[i].value;
        }
    }
    void put(uint64_t key, sim_shape* value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = slot_of(key);
        while (slots_[i].value && slots_[i].key != key) i = (i + 1) & mask_;
        if (!slots_[i].value) ++count_;
        slots_[i] = slot{key, value};
    }
    void erase(uint64_t key) {
        if (count_ == 0) return;
        size_t i = slot_of(key);
        while (slots_[i].key != key || !slots_[i].value) {
            if (!slots_[i].value) return;
            i = (i + 1) & mask_;
        }
        // Pull later members of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask_; slots_[j].value; j = (j + 1) & mask_) {
            const size_t home = slot_of(slots_[j].key);
            if (((j - home) & mask_) >= ((j - hole) & mask_)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = slot{0, nullptr};
        --count_;
    }

private:
    struct slot {
        uint64_t key;
        sim_shape* value;  // null: empty
    };
    size_t slot_of(uint64_t x) const {
        const uint32_t v = static_cast<uint32_t>(x);
        const uint64_t stretch = (uint64_t{v >> 4} * 0x9E3779B97F4A7C15ULL) >> 32;
        return static_cast<size_t>((stretch << 4) | (v & 15u)) & mask_;
    }
    void grow() {
        std::vector<slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, slot{0, nullptr});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const slot& e : old)
            if (e.value) put(e.key, e.value);
    }
    std::vector<slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

} // namespace tendrel::sim
