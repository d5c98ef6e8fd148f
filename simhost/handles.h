// The counted handles' base, their pools and graveyard, and the scene's state behind them.
#pragma once

#include "simhost/sim.h"
#include "simhost/tag_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tendrel::sim {

// Released handles stay readable this long so that a second release or a
// use after release is caught instead of touching freed memory.
inline constexpr size_t graveyard_size = 1 << 12;
static_assert((graveyard_size & (graveyard_size - 1)) == 0, "the graveyard is a ring indexed by a mask");

inline std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

inline std::string quoted(const std::string& cp932) { return "\"" + to_utf8(cp932) + "\""; }

inline void identity(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Base of every counted object the scene hands out. Released objects rest
// in the graveyard for a while, so that a late use is caught; then they go
// back to their kind's pool and are handed out again, reset by reuse().
struct tracked {
    tracked(scene& s, uint8_t kind) : sc(s), pool(kind) {}
    virtual ~tracked() = default;
    virtual std::string describe() const = 0;
    // Called when the last reference goes.
    virtual void retire() {}

    scene& sc;
    int32_t refs = 1;
    const uint8_t pool;  // index of the pool that takes it back
    tracked* next = nullptr;  // in the graveyard or a pool

    int32_t take_ref();
    int32_t drop_ref();
    // The destructor's slot: the plug-in never destroys a host object.
    void* destroyed(const char* what);
    // Counts the operation; a released handle records a problem and throws.
    void enter(const char* what);

private:
    int32_t released_twice();
    [[noreturn]] void used_after_release(const char* what);
};

// A host interface served by a tracked object: its reference operations
// and the destructor's slot are the tracked ones.
template <class Interface>
struct tracked_as : Interface, tracked {
    tracked_as(scene& s, uint8_t kind) : tracked(s, kind) {}
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }
};

inline void sim_shape::enter(const char* what) {
    if (end_marker_) [[unlikely]]
        refuse(what);
    scene_.call(what);
}

struct scene::impl {
    std::vector<std::unique_ptr<sim_shape>> shapes;  // every shape ever made
    sim_shape* root = nullptr;
    std::unique_ptr<sim_shape> end_marker;           // what children_end answers
    uint64_t next_sequence = 0;
    int32_t highest_number = 0;
    std::unordered_map<int32_t, sim_shape*> numbers;  // live shapes

    // The tag index: (stream id, first four bytes) to the live shapes by
    // creation sequence, so that the oldest comes first, and the oldest
    // alone in a flat table for the searches. Kept only for the stream ids
    // searched so far (built at the first search of an id), so that
    // rewriting other streams costs nothing here.
    std::unordered_map<uint64_t, std::map<uint64_t, sim_shape*>> by_key;
    std::vector<uint32_t> indexed_ids;
    std::vector<flat_index> oldest_by_id;  // parallel to indexed_ids

    flat_index& oldest(uint64_t key) {
        const auto id = static_cast<uint32_t>(key >> 32);
        const size_t i = static_cast<size_t>(std::find(indexed_ids.begin(), indexed_ids.end(), id) - indexed_ids.begin());
        return oldest_by_id[i];
    }
    sim_shape* find_oldest(uint32_t id, uint64_t key) const {
        for (size_t i = 0; i < indexed_ids.size(); ++i)
            if (indexed_ids[i] == id) return oldest_by_id[i].find(key);
        return nullptr;
    }

    // Every handle object ever made: held, in the graveyard or in a pool.
    std::vector<std::unique_ptr<tracked>> handles;
    // Released handles, oldest first, in a ring: the one that leaves next
    // is known well ahead, so that its memory (cold by then, after thousands
    // of releases) is fetched while the plug-in goes on working.
    std::vector<tracked*> grave = std::vector<tracked*>(graveyard_size);
    size_t grave_head = 0;
    size_t grave_count = 0;
    // Handles ready to be handed out again, by kind, linked through `next`.
    static constexpr int pool_count = 5;
    tracked* pools[pool_count] = {};
    int32_t host_refs = 0;

    // A handle of type T: a pooled one reset, or a new one.
    template <class T, class... Args>
    T* hand_out(scene& sc, Args&&... args) {
        if (tracked* t = pools[T::kind]) [[likely]] {
            pools[T::kind] = t->next;
            T* h = static_cast<T*>(t);
            h->reuse(std::forward<Args>(args)...);
            return h;
        }
        return make<T>(sc, std::forward<Args>(args)...);
    }
    template <class T, class... Args>
    [[gnu::noinline]] T* make(scene& sc, Args&&... args) {
        auto made = std::make_unique<T>(sc, std::forward<Args>(args)...);
        T* t = made.get();
        handles.push_back(std::move(made));
        return t;
    }
    void bury(tracked* t) {
        t->retire();
        constexpr size_t mask = graveyard_size - 1;
        if (grave_count < graveyard_size) {
            grave[(grave_head + grave_count++) & mask] = t;
            return;
        }
        tracked* oldest = grave[grave_head];
        grave[grave_head] = t;
        grave_head = (grave_head + 1) & mask;
        oldest->next = pools[oldest->pool];
        pools[oldest->pool] = oldest;
        fetch_soon(grave[(grave_head + fetch_ahead) & mask]);
    }
    static constexpr size_t fetch_ahead = 16;
    static void fetch_soon(const tracked* t) {
#if defined(__GNUC__)
        // The handle is read (pool, next) when it leaves, then reset when handed out.
        const char* p = reinterpret_cast<const char*>(t);
        __builtin_prefetch(p, 1);
        __builtin_prefetch(p + 64, 1);
#else
        (void)t;
#endif
    }

    bool indexed(uint32_t id) const {
        return std::find(indexed_ids.begin(), indexed_ids.end(), id) != indexed_ids.end();
    }
    void index_bytes(sim_shape& s, uint32_t id, const std::vector<uint8_t>& bytes) {
        if (s.deleted || bytes.size() < 4 || !indexed(id)) return;
        const uint64_t key = tag_key(id, bytes.data());
        auto& all = by_key[key];
        all[s.sequence_] = &s;
        oldest(key).put(key, all.begin()->second);
    }
    void index_add(sim_shape& s, uint32_t id) {
        if (auto* b = s.find_bytes(id)) index_bytes(s, id, *b);
    }
    void index_remove(sim_shape& s, uint32_t id) {
        if (!indexed(id)) return;
        const auto* b = s.find_bytes(id);
        if (!b) return;
        if (b->size() >= 4) {
            const uint64_t key = tag_key(id, b->data());
            auto k = by_key.find(key);
            if (k != by_key.end()) {
                k->second.erase(s.sequence_);
                if (k->second.empty()) {
                    by_key.erase(k);
                    oldest(key).erase(key);
                } else {
                    oldest(key).put(key, k->second.begin()->second);
                }
            }
        }
    }
    // The first search of stream id: index every live shape's stream id.
    void start_index(uint32_t id) {
        indexed_ids.push_back(id);
        oldest_by_id.emplace_back();
        for (auto& s : shapes) index_add(*s, id);
    }
};

inline int32_t tracked::drop_ref() {
    if (refs <= 0) [[unlikely]]
        return released_twice();
    const int32_t n = --refs;
    if (n == 0) sc.d->bury(this);
    sc.released();
    return n;
}

inline void tracked::enter(const char* what) {
    if (refs <= 0) [[unlikely]]
        used_after_release(what);
    sc.call(what);
}

} // namespace tendrel::sim
