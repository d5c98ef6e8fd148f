// The simulated host: scene, shapes, the tag index, and the counted handles
// (streams, motions, dialogs, updater, time settings).
#include "simhost/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace tendrel::sim {

namespace {

// Plays the host for a plug-in under test: it keeps the shape tree and its byte streams, hands out
// counted handles to them, and records events and misuse. A plug-in call is counted first, then
// works on the shape or scene behind the handle, so several handles to one shape see the same
// data. Streams found by their first four bytes go through an index that every change of a stream
// has to keep in step. Released handles pass through a ring before they are reused. Questions and
// dialogs draw their answers from one queue, filled beforehand, and problems() reports misuse
// together with whatever is still open or held.
constexpr int32_t preferences_dialog_id = 0x40000011;
// Released handles stay readable this long so that a second release or a
// use after release is caught instead of touching freed memory.
constexpr size_t graveyard_size = 1 << 12;
static_assert((graveyard_size & (graveyard_size - 1)) == 0, "the graveyard is a ring indexed by a mask");

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string quoted(const std::string& cp932) { return "\"" + to_utf8(cp932) + "\""; }

// In a 4 by 4 matrix stored as sixteen floats the diagonal lies at 0, 5, 10 and 15, the multiples
// of five.
void identity(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Puts the stream id in the upper half and the four bytes, in the machine's own byte order, in the
// lower half. The caller must have four readable bytes at first4; memcpy lets them lie at an
// unaligned address.
uint64_t tag_key(uint32_t id, const uint8_t* first4) {
    uint32_t k;
    std::memcpy(&k, first4, 4);
    return (uint64_t(id) << 32) | k;
}

// Key to shape by open addressing in one array: the lookup that the plug-in
// makes for every joint it walks costs one probe, where a node-based map
// costs a bucket and a node, two cache misses in a large scene. Sixteen
// neighbouring link ids share a stretch of sixteen slots, so that a walk
// over joints with neighbouring ids reads neighbouring slots; the stretches
// are spread by a multiplicative hash, so that two ranges of ids (the
// sources' and their copies') never fold onto one run of slots, which
// linear probing would walk from end to end. One table per stream id.
class flat_index {
public:
    // Walks from the key's home slot until it meets the key or an empty slot. It ends because put
    // keeps at least half of the slots empty. The count check also covers a table that has no
    // slots yet, where there is nothing to index.
    sim_shape* find(uint64_t key) const {
        if (count_ == 0) return nullptr;
        for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
            if (!slots_[i].value) return nullptr;
            if (slots_[i].key == key) return slots_[i].value;
        }
    }
    void put(uint64_t key, sim_shape* value) {
        // Keeps the table at most half full. With 64 slots, 32 keys fit; the next put sees 33 * 2
        // = 66 > 64 and doubles the table first.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = slot_of(key);
        while (slots_[i].value && slots_[i].key != key) i = (i + 1) & mask_;
        if (!slots_[i].value) ++count_;
        slots_[i] = slot{key, value};
    }
    // Removes a key without leaving a tombstone. Simply emptying the slot would cut the probe run,
    // and find would stop at the gap before reaching keys stored behind it. A key that is not
    // there changes nothing.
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
            // An entry may move into the hole only if its home is not behind the hole. With the
            // hole at 6, an entry at 7 with home 5 is 2 from home and 1 from the hole, so it
            // moves; one at 7 with home 7 is 0 from home and stays. The mask keeps the distances
            // right across the end of the array.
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
    // Uses only the lower half of the key, since one table serves one stream id. The low four bits
    // pick the place within a stretch: 0x23 and 0x25 share stretch 2 and land two slots apart. The
    // mask needs a slot count that is a power of two.
    size_t slot_of(uint64_t x) const {
        const uint32_t v = static_cast<uint32_t>(x);
        const uint64_t stretch = (uint64_t{v >> 4} * 0x9E3779B97F4A7C15ULL) >> 32;
        return static_cast<size_t>((stretch << 4) | (v & 15u)) & mask_;
    }
    // Starts at 64 slots and doubles from there. The entries are put in again because their home
    // slots depend on the mask; count_ is set to zero first, as put counts each of them anew.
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

} // namespace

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
    // Starts at one, the reference the receiver holds. Zero or less means released, and the checks
    // in take_ref, drop_ref and enter rest on that.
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

// Tests for the marker before the call is counted, so a refused operation does not reach
// scene::call.
inline void sim_shape::enter(const char* what) {
    if (end_marker_) [[unlikely]]
        refuse(what);
    scene_.call(what);
}

struct scene::impl {
    // Must stay declared before handles. Members are destroyed in reverse order, so the streams go
    // first, and their destructors still edit the attached_ list of their shape. Removed shapes
    // stay here too, which keeps pointers and handles to them readable.
    std::vector<std::unique_ptr<sim_shape>> shapes;  // every shape ever made
    sim_shape* root = nullptr;
    std::unique_ptr<sim_shape> end_marker;           // what children_end answers
    uint64_t next_sequence = 0;
    // Only goes up, also when the shape with this number is removed, so next_number does not hand
    // out a number twice.
    int32_t highest_number = 0;
    std::unordered_map<int32_t, sim_shape*> numbers;  // live shapes

    // The tag index: (stream id, first four bytes) to the live shapes by
    // creation sequence, so that the oldest comes first, and the oldest
    // alone in a flat table for the searches. Kept only for the stream ids
    // searched so far (built at the first search of an id), so that
    // rewriting other streams costs nothing here.
    std::unordered_map<uint64_t, std::map<uint64_t, sim_shape*>> by_key;
    // A handful of ids is expected to be searched linearly here; the position found is also the
    // position of the id's table in oldest_by_id, so both lists must grow together.
    std::vector<uint32_t> indexed_ids;
    std::vector<flat_index> oldest_by_id;  // parallel to indexed_ids

    // The stream id in the key must already be indexed. Otherwise the search ends one past the
    // last table, so callers check indexed() first or take the key from by_key.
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
    // Stays at 0 while the ring fills. Once the ring is full it marks the oldest handle, which is
    // the next to leave.
    size_t grave_head = 0;
    size_t grave_count = 0;
    // Handles ready to be handed out again, by kind, linked through `next`.
    static constexpr int pool_count = 5;
    // Each list is a stack for one handle type. hand_out casts what it finds to that type, so a
    // new type needs a kind of its own below pool_count.
    tracked* pools[pool_count] = {};
    int32_t host_refs = 0;

    // A handle of type T: a pooled one reset, or a new one.
    template <class T, class... Args>
    T* hand_out(scene& sc, Args&&... args) {
        if (tracked* t = pools[T::kind]) [[likely]] {
            pools[T::kind] = t->next;
            T* h = static_cast<T*>(t);
            // The object keeps its last state until here. reuse must set refs back to one, or the
            // new holder's first call would count as a use after release.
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
    // Retires a handle and parks it. The first 4096 releases only fill the ring; release 4097
    // takes the place of the first one, which moves to its pool and can be handed out again.
    void bury(tracked* t) {
        // Runs first, so that a resting stream no longer points into its shape's bytes.
        t->retire();
        constexpr size_t mask = graveyard_size - 1;
        if (grave_count < graveyard_size) {
            grave[(grave_head + grave_count++) & mask] = t;
            return;
        }
        tracked* oldest = grave[grave_head];
        grave[grave_head] = t;
        grave_head = (grave_head + 1) & mask;
        // The link is written only now: while a handle rests in the ring its place there is
        // enough.
        oldest->next = pools[oldest->pool];
        pools[oldest->pool] = oldest;
        // The handle fetched here leaves after sixteen others, which gives the memory time to
        // arrive.
        fetch_soon(grave[(grave_head + fetch_ahead) & mask]);
    }
    static constexpr size_t fetch_ahead = 16;
    static void fetch_soon(const tracked* t) {
#if defined(__GNUC__)
        // The handle is read (pool, next) when it leaves, then reset when handed out.
        const char* p = reinterpret_cast<const char*>(t);
        // The second argument asks for the cache line with intent to write. Two fetches 64 bytes
        // apart cover the start of the object.
        __builtin_prefetch(p, 1);
        __builtin_prefetch(p + 64, 1);
#else
        (void)t;
#endif
    }

    bool indexed(uint32_t id) const {
        return std::find(indexed_ids.begin(), indexed_ids.end(), id) != indexed_ids.end();
    }
    // Enters the shape under the first four of the given bytes. Deleted shapes, streams shorter
    // than four bytes and ids not searched so far are passed over; start_index catches up on the
    // last of these at the first search.
    void index_bytes(sim_shape& s, uint32_t id, const std::vector<uint8_t>& bytes) {
        if (s.deleted || bytes.size() < 4 || !indexed(id)) return;
        const uint64_t key = tag_key(id, bytes.data());
        auto& all = by_key[key];
        all[s.sequence_] = &s;
        // The shape just added need not be the oldest, so the table is set from the front of the
        // ordered map. If sequences 7 and 3 share a key, the table holds 3 whichever was added
        // last.
        oldest(key).put(key, all.begin()->second);
    }
    void index_add(sim_shape& s, uint32_t id) {
        if (auto* b = s.find_bytes(id)) index_bytes(s, id, *b);
    }
    // Works out the key from the bytes the stream holds now, so it must run before they are
    // changed or erased. Afterwards the old key could not be found and the shape would stay listed
    // under it.
    void index_remove(sim_shape& s, uint32_t id) {
        if (!indexed(id)) return;
        const auto* b = s.find_bytes(id);
        if (!b) return;
        if (b->size() >= 4) {
            const uint64_t key = tag_key(id, b->data());
            auto k = by_key.find(key);
            if (k != by_key.end()) {
                k->second.erase(s.sequence_);
                // The flat table has no notion of an empty list: when the last shape goes its key
                // is erased, otherwise the next oldest takes over.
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
        // The id and its table come before the loop, because index_bytes skips ids that are not
        // listed and writes into the table.
        indexed_ids.push_back(id);
        oldest_by_id.emplace_back();
        for (auto& s : shapes) index_add(*s, id);
    }
};

// A released handle is reported and answered with 0, without a throw and without coming back to
// life. References are not passed to scene::call, so they do not shift the numbering of calls.
int32_t tracked::take_ref() {
    if (refs <= 0) {
        sc.problem("add_ref on a released " + describe());
        return 0;
    }
    return ++refs;
}

// The checks run on every call; what they report is kept out of the way.
[[gnu::cold, gnu::noinline]] int32_t tracked::released_twice() {
    sc.problem("release of " + describe() + ", which is not held");
    return 0;
}

[[gnu::cold, gnu::noinline]] void tracked::used_after_release(const char* what) {
    sc.problem(std::string(what) + " on a released " + describe());
    throw host_failure(std::string(what) + " on a released object");
}

// Records the attempt and leaves the object alone; its memory belongs to the scene's handle list.
void* tracked::destroyed(const char* what) {
    sc.problem(std::string(what) + " of " + describe() + " called by the plug-in");
    return this;
}

// The last release buries the handle instead of deleting it. A further release finds refs at zero
// and is reported, as long as the object has not been handed out again.
inline int32_t tracked::drop_ref() {
    if (refs <= 0) [[unlikely]]
        return released_twice();
    if (--refs == 0) {
        sc.d->bury(this);
        return 0;
    }
    return refs;
}

inline void tracked::enter(const char* what) {
    if (refs <= 0) [[unlikely]]
        used_after_release(what);
    sc.call(what);
}

// ---------------------------------------------------------------- streams

class sim_stream final : public tendrel::stream, public tracked {
public:
    static constexpr uint8_t kind = 0;
    // The handle refers to the shape's own byte vector and holds no copy, so what one handle
    // writes is at once visible to the others on that stream.
    sim_stream(scene& sc, sim_shape& s, uint32_t id, std::vector<uint8_t>& bytes) : tracked(sc, kind) {
        attach(s, id, bytes);
    }
    // Takes the handle off its shape's list, and for that the shape must still exist.
    ~sim_stream() override { detach_from_shape(); }
    void reuse(sim_shape& s, uint32_t id, std::vector<uint8_t>& bytes) {
        refs = 1;
        pos_ = 0;
        orphan_.clear();
        attach(s, id, bytes);
    }

    // Also works on a released handle, since shape_ and id_ stay set after retire; the reports of
    // late use depend on it.
    std::string describe() const override {
        return "stream " + hex32(id_) + " of " + quoted(shape_->label) + " (number " + std::to_string(shape_->num) +
               ")";
    }
    void retire() override {
        detach_from_shape();
        // The private copy can be as large as the stream and would otherwise be kept through the
        // whole stay in the ring.
        orphan_.clear();
        orphan_.shrink_to_fit();
    }

    // The stream left the shape (deleted or created anew): keep reading what it held.
    void detach(const std::vector<uint8_t>& bytes) {
        attached_ = false;
        orphan_ = bytes;
        bytes_ = &orphan_;
    }

    int32_t do_read_int32() override {
        enter("stream::read_int32");
        int32_t v;
        take(&v, 4);
        return v;
    }
    float do_read_float() override {
        enter("stream::read_float");
        float v;
        take(&v, 4);
        return v;
    }
    char do_read_char() override {
        enter("stream::read_char");
        char v;
        take(&v, 1);
        return v;
    }
    void do_write_int32(int32_t value) override {
        enter("stream::write_int32");
        put(&value, 4);
    }
    void do_write_float(float value) override {
        enter("stream::write_float");
        put(&value, 4);
    }
    void do_write_char(char value) override {
        enter("stream::write_char");
        put(&value, 1);
    }
    void do_write_string(const char* text) override {
        enter("stream::write_string");
        if (!text) {
            sc.problem("write_string with a null text on " + describe());
            throw host_failure("write_string(null)");
        }
        // Appends the characters without the closing zero byte, so the stream does not show where
        // the text ends.
        put(text, std::strlen(text));
    }
    void do_seek(int32_t position) override {
        enter("stream::seek");
        if (position < 0) {
            sc.problem("seek to " + std::to_string(position) + " on " + describe());
            throw host_failure("seek before the start");
        }
        // A position past the end is accepted here; only a later read from it fails.
        pos_ = size_t(position);
    }
    void do_skip(int32_t count) override {
        enter("stream::skip");
        // Widening to 64 bits before the sign is turned keeps the smallest int32_t from
        // overflowing. At position 4 a skip of -4 goes to the start, while -8 is refused because 8
        // > 4.
        if (count < 0 && size_t(-int64_t(count)) > pos_) {
            sc.problem("skip " + std::to_string(count) + " before the start of " + describe());
            throw host_failure("skip before the start");
        }
        pos_ = size_t(int64_t(pos_) + count);
    }
    int32_t do_size() override {
        enter("stream::size");
        return int32_t(bytes().size());
    }
    bool do_is_japanese() override {
        enter("stream::is_japanese");
        return sc.japanese;
    }
    void do_print_message(const char* text) override {
        enter("stream::print_message");
        sc.show_message(text);
    }
    bool do_message_box(const char* text, bool ask) override {
        enter("stream::message_box");
        return sc.show_box(text, ask);
    }
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }

private:
    const std::vector<uint8_t>& bytes() const { return *bytes_; }

    // Copies n bytes from the read position and moves on. A failing read throws before the
    // position changes.
    void take(void* out, size_t n) {
        const auto& b = bytes();
        // The first test keeps the subtraction from wrapping below zero. With 6 bytes and position
        // 4, only 2 are left, so a read of 4 fails.
        if (pos_ > b.size() || b.size() - pos_ < n) [[unlikely]]
            past_the_end();
        std::memcpy(out, b.data() + pos_, n);
        pos_ += n;
    }
    [[noreturn, gnu::cold, gnu::noinline]] void past_the_end() {
        throw host_failure("read past the end of " + describe());
    }
    // Writes at the end of the stream whatever the read position is, and leaves that position
    // alone. An attached handle goes through the shape's append, which keeps the tag index in
    // step; a detached one only grows its private copy.
    void put(const void* data, size_t n) {
        if (attached_) {
            shape_->append(*bytes_, id_, data, n);
        } else {
            auto p = static_cast<const uint8_t*>(data);
            orphan_.insert(orphan_.end(), p, p + n);
        }
    }
    // The shape's bytes stay where they are while the handle is attached:
    // the stream's map entry is only removed or replaced after detach().
    void attach(sim_shape& s, uint32_t id, std::vector<uint8_t>& bytes) {
        shape_ = &s;
        id_ = id;
        bytes_ = &bytes;
        attached_ = true;
        // Lets the shape find this handle when the stream is replaced or erased. Without the
        // entry, bytes_ would go on pointing at a vector that is gone.
        s.attached_.push_back({id, this});
    }
    void detach_from_shape() {
        // After detach() the handle is no longer listed, as detach_handles removes the entry
        // itself.
        if (!attached_) return;
        auto& list = shape_->attached_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            // The order of the list carries no meaning, so the last entry fills the gap.
            if (it->second == this) {
                *it = list.back();
                list.pop_back();
                break;
            }
        }
        attached_ = false;
        // Pointing at the empty private copy leaves no pointer into the shape behind.
        bytes_ = &orphan_;
    }

    sim_shape* shape_;
    uint32_t id_;
    bool attached_ = true;
    std::vector<uint8_t>* bytes_;  // the shape's bytes, or orphan_
    std::vector<uint8_t> orphan_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------- motions

class sim_motion final : public tendrel::motion, public tracked {
public:
    static constexpr uint8_t kind = 1;
    // Keeps only the shape; the values live in its joint and are looked up again at each call.
    sim_motion(scene& sc, sim_shape& s) : tracked(sc, kind), shape_(&s) {}
    void reuse(sim_shape& s) {
        refs = 1;
        shape_ = &s;
    }
    std::string describe() const override {
        return "motion of " + quoted(shape_->label) + " (number " + std::to_string(shape_->num) + ")";
    }

    float do_value() override { return data("motion::value").value; }
    // Stores the value as given, without holding it between min and max.
    void do_set_value(float v) override { data("motion::set_value").value = v; }
    float do_min() override { return data("motion::min").min; }
    float do_max() override { return data("motion::max").max; }
    void do_set_min(float v) override { data("motion::set_min").min = v; }
    void do_set_max(float v) override { data("motion::set_max").max = v; }
    int do_key_point_count() override { return int(data("motion::key_point_count").keys.size()); }
    float do_key_point_value(int index) override { return key("motion::key_point_value", index).value; }
    void do_set_key_point_value(int index, float v) override { key("motion::set_key_point_value", index).value = v; }
    float do_key_point_time(int index) override { return key("motion::key_point_time", index).time; }
    void do_delete_key_point(int index) override {
        // data() comes first, so the call is counted and the motion checked before the index is.
        // Later key points move down by one.
        auto& m = data("motion::delete_key_point");
        check_index(m, "motion::delete_key_point", index);
        m.keys.erase(m.keys.begin() + index);
    }
    // Adds a key point holding the motion's present value and keeps the list sorted by time, which
    // this search and the one in do_set_current_time rely on. With keys at 0 and 10, frame 5 goes
    // between them, while frame 10 only overwrites the value of the second.
    void do_create_key_point(float frame) override {
        auto& m = data("motion::create_key_point");
        auto it = std::lower_bound(m.keys.begin(), m.keys.end(), frame,
                                   [](const key_point& k, float t) { return k.time < t; });
        if (it != m.keys.end() && it->time == frame)
            it->value = m.value;
        else
            m.keys.insert(it, key_point{frame, m.value});
    }
    float do_current_time() override {
        data("motion::current_time");
        return sc.now;
    }
    void do_first_point(float out[3]) override {
        auto& m = data("motion::first_point");
        std::copy(m.first_point, m.first_point + 3, out);
    }
    void do_second_point(float out[3]) override {
        auto& m = data("motion::second_point");
        std::copy(m.second_point, m.second_point + 3, out);
    }
    void do_begin_edit() override { ++data("motion::begin_edit").edit_depth; }
    void do_end_edit() override {
        // An end without a begin is recorded but does not throw, and the depth stays at zero. A
        // depth above zero at the end is reported by scene::problems.
        auto& m = data("motion::end_edit");
        if (m.edit_depth <= 0)
            sc.problem("end_edit without begin_edit on " + describe());
        else
            --m.edit_depth;
    }
    void do_prepare_a() override { ++data("motion::prepare_a").prepared_a; }
    void do_prepare_b() override { ++data("motion::prepare_b").prepared_b; }
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }

private:
    // The way in for every operation on the motion: counts the call, then checks that the shape
    // still has a joint. The reference returned is into the shape itself.
    motion_data& data(const char* what) {
        enter(what);
        if (!shape_->joint) [[unlikely]]
            gone(what);
        return *shape_->joint;
    }
    [[noreturn, gnu::cold, gnu::noinline]] void gone(const char* what) {
        sc.problem(std::string(what) + " on " + describe() + ", which no longer exists");
        throw host_failure("motion gone");
    }
    // Reports with the count of key points, then throws, so callers may index without a further
    // check.
    void check_index(motion_data& m, const char* what, int index) {
        if (index < 0 || size_t(index) >= m.keys.size()) {
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") out of range on " + describe() + " with " +
                       std::to_string(m.keys.size()) + " key points");
            throw host_failure("key point index out of range");
        }
    }
    key_point& key(const char* what, int index) {
        auto& m = data(what);
        check_index(m, what, index);
        return m.keys[size_t(index)];
    }

    sim_shape* shape_;
};

// ---------------------------------------------------------------- dialogs

namespace {
// Number of choices of a selector label: one per "/".
int choice_count(const std::string& label) { return int(std::count(label.begin(), label.end(), '/')); }

// Used in the problem texts only; an unknown kind gets a name too, as items of such a kind are
// kept.
const char* kind_name(int kind) {
    switch (kind) {
    case item_check_box: return "check box";
    case item_selector: return "selector";
    case item_text_field: return "text field";
    case item_static_text: return "static text";
    case item_divider: return "divider";
    default: return "unknown item";
    }
}
} // namespace

// A dialog lives twice: items_ holds what the plug-in set and reads back, in code page 932, while
// the scene's shown_dialog keeps a UTF-8 record for the test that outlasts the handle. Both item
// lists are filled together, so one index serves both. A value read back comes from the scripted
// answer if there is one, and otherwise from what the plug-in set.
class sim_dialog final : public tendrel::dialog, public tracked {
public:
    static constexpr uint8_t kind = 2;
    sim_dialog(scene& sc, int32_t id, int index) : tracked(sc, kind), id_(id), index_(index) {}
    void reuse(int32_t id, int index) {
        refs = 1;
        id_ = id;
        index_ = index;
        // The items of the dialog this object stood for before must go, or the new dialog's
        // indexes would not start at zero.
        items_.clear();
    }
    std::string describe() const override {
        const auto& shown = sc.dialogs[size_t(index_)];
        // The info dialogs are created with id 0: their title says which.
        std::string what = id_ ? "dialog " + hex32(uint32_t(id_)) : std::string("dialog");
        if (!shown.title.empty()) return what + " \"" + shown.title + "\"";
        return id_ ? what : what + " (untitled)";
    }

    void do_set_title(const char* title) override {
        enter("dialog::set_title");
        if (!title) {
            sc.problem("set_title with a null text on " + describe());
            throw host_failure("set_title(null)");
        }
        shown().title = to_utf8(title);
    }
    // Odd arguments are recorded as problems, but the item is still added. Leaving it out would
    // shift the indexes of the items after it.
    void do_append_item(int kind, const char* label, int extra) override {
        enter("dialog::append_item");
        if (kind != item_check_box && kind != item_selector && kind != item_text_field && kind != item_static_text &&
            kind != item_divider)
            sc.problem("append_item of unknown kind " + std::to_string(kind) + " on " + describe());
        if (extra != -1) sc.problem("append_item with extra " + std::to_string(extra) + " on " + describe());
        if (!label && kind != item_divider)
            sc.problem(std::string("append_item of a ") + kind_name(kind) + " without a label on " + describe());
        item it;
        it.kind = kind;
        it.label = label ? label : "";
        items_.push_back(std::move(it));
        shown().items.push_back(shown_item{kind, to_utf8(label ? label : ""), std::nullopt});
    }
    void do_set_bool(int index, bool value) override {
        // at() reports an item of the wrong kind but still returns it, so the value is stored in
        // that case as well.
        item& it = at("dialog::set_bool", index, item_check_box);
        it.set = value;
        shown().items[size_t(index)].set_value = value;
    }
    void do_set_text(int index, const char* text) override {
        // Both a text field and a static text can be given a text; the second kind is the optional
        // one in at().
        item& it = at("dialog::set_text", index, item_text_field, item_static_text);
        if (!text) {
            sc.problem("set_text with a null text on " + describe());
            throw host_failure("set_text(null)");
        }
        it.set = std::string(text);
        shown().items[size_t(index)].set_value = to_utf8(text);
    }
    // Shows the dialog by taking the next scripted answer. With none left, or with one meant for a
    // question, it records a problem and counts as cancelled.
    bool do_run() override {
        enter("dialog::run");
        auto& s = shown();
        s.ran = true;
        bool ok = false;
        if (sc.answers_.empty()) {
            sc.problem("dialog \"" + s.title + "\" shown with no scripted answer (cancelled)");
        } else {
            answer a = std::move(sc.answers_.front());
            // Removed before its kind is checked, so an answer of the wrong kind is used up and
            // the next prompt sees the one after it.
            sc.answers_.pop_front();
            if (a.kind != answer::dialog) {
                sc.problem("dialog \"" + s.title + "\" shown where a question answer was scripted (cancelled)");
            } else {
                ok = a.ok;
                // The values are taken over even when the answer is Cancel; only the result
                // differs.
                for (auto& [index, value] : a.items) take_answer(index, value);
            }
        }
        s.ok = ok;
        if (ok && id_ == preferences_dialog_id) {
            // Collected in a map of its own because bool_of still reads the old kept_preferences:
            // a check box with neither an answer nor a set value keeps the state it had before.
            std::map<int, bool> kept;
            for (size_t i = 0; i < items_.size(); ++i)
                if (items_[i].kind == item_check_box) kept[int(i)] = bool_of(i);
            sc.kept_preferences = std::move(kept);
        }
        // Recorded after the answers were applied, so problems with them appear in the problem
        // list before the event exists.
        sc.events.push_back(event{event::dialog, s.title, ok, index_});
        return ok;
    }
    bool do_get_bool(int index) override {
        at("dialog::get_bool", index, item_check_box);
        return bool_of(size_t(index));
    }
    int do_get_int(int index) override {
        // A selector's answer holds an int, because take_answer stores no other type for that
        // kind.
        item& it = at("dialog::get_int", index, item_selector);
        if (it.answered) return std::get<int>(*it.answered);
        if (it.set && std::holds_alternative<int>(*it.set)) return std::get<int>(*it.set);
        return 0;
    }
    // Copies the text into the item so that the pointer outlives the call. It holds until the next
    // get_text on the item, or until append_item moves the items.
    const char* do_get_text(int index) override {
        item& it = at("dialog::get_text", index, item_text_field);
        if (it.answered)
            it.text = std::get<std::string>(*it.answered);
        else if (it.set && std::holds_alternative<std::string>(*it.set))
            it.text = std::get<std::string>(*it.set);
        else
            it.text.clear();
        return it.text.c_str();
    }
    bool do_has_values() override {
        enter("dialog::has_values");
        // True only for the preferences dialog, and only after it was once closed with OK.
        return id_ == preferences_dialog_id && sc.kept_preferences.has_value();
    }
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }

private:
    struct item {
        int kind = 0;
        std::string label;                 // code page 932
        std::optional<item_value> set;     // from the plug-in (text in code page 932)
        std::optional<item_value> answered;  // from the script (text in code page 932)
        std::string text;                  // what get_text handed out
    };

    // Looked up by index at each use, since do_create_dialog appends to the same list.
    shown_dialog& shown() { return sc.dialogs[size_t(index_)]; }

    // Counts the call and finds the item. An index out of range throws, as there is nothing to
    // return, while a wrong kind is only recorded. The default of -1 for other_kind stands for no
    // second kind.
    item& at(const char* what, int index, int kind, int other_kind = -1) {
        enter(what);
        if (index < 0 || size_t(index) >= items_.size()) {
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") on " + describe() + " with " +
                       std::to_string(items_.size()) + " items");
            throw host_failure("no such dialog item");
        }
        item& it = items_[size_t(index)];
        if (it.kind != kind && it.kind != other_kind)
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") on a " + kind_name(it.kind) + " of " +
                       describe());
        return it;
    }

    // Looks at the answer, then at the value set by the plug-in, then at the kept preferences
    // under the same index, and gives false if none has it. Each step checks the type, so an item
    // of another kind falls through.
    bool bool_of(size_t index) {
        const item& it = items_[index];
        if (it.answered && std::holds_alternative<bool>(*it.answered)) return std::get<bool>(*it.answered);
        if (it.set && std::holds_alternative<bool>(*it.set)) return std::get<bool>(*it.set);
        if (id_ == preferences_dialog_id && sc.kept_preferences) {
            auto k = sc.kept_preferences->find(int(index));
            if (k != sc.kept_preferences->end()) return k->second;
        }
        return false;
    }

    // Hands a scripted value to an item. The kind and the type must agree, so a bool for a
    // selector is recorded and dropped.
    void take_answer(int index, const item_value& value) {
        const std::string where = "answer for item " + std::to_string(index) + " of " + describe();
        if (index < 0 || size_t(index) >= items_.size()) {
            sc.problem(where + ": no such item");
            return;
        }
        item& it = items_[size_t(index)];
        if (it.kind == item_check_box && std::holds_alternative<bool>(value)) {
            it.answered = value;
        } else if (it.kind == item_selector && std::holds_alternative<int>(value)) {
            int v = std::get<int>(value);
            // Choices count from zero: a label with two slashes allows 0 and 1, and 2 is recorded
            // as a problem. It is stored all the same.
            if (v < 0 || v >= choice_count(it.label))
                sc.problem(where + ": choice " + std::to_string(v) + " of " + std::to_string(choice_count(it.label)));
            it.answered = value;
        } else if (it.kind == item_text_field && std::holds_alternative<std::string>(value)) {
            // Scripts are written in UTF-8, but the plug-in reads texts in code page 932.
            it.answered = item_value(to_cp932(std::get<std::string>(value)));
        } else {
            sc.problem(where + ": wrong value type for a " + std::string(kind_name(it.kind)));
        }
    }

    int32_t id_;
    int index_;
    std::vector<item> items_;
};

// ---------------------------------------------------------------- updater, time settings

class sim_updater final : public tendrel::updater, public tracked {
public:
    static constexpr uint8_t kind = 3;
    explicit sim_updater(scene& sc) : tracked(sc, kind) {}
    // There is no state beyond the count, so setting it is the whole reset.
    void reuse() { refs = 1; }
    std::string describe() const override { return "updater"; }
    void do_update() override {
        enter("updater::update");
        ++sc.updater_calls;
    }
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }
};

class sim_time_settings final : public tendrel::time_settings, public tracked {
public:
    static constexpr uint8_t kind = 4;
    explicit sim_time_settings(scene& sc) : tracked(sc, kind) {}
    void reuse() { refs = 1; }
    std::string describe() const override { return "time settings"; }
    float do_scale() override {
        enter("time_settings::scale");
        // Read from the scene at the call, so a handle taken earlier sees a later change of the
        // scale.
        return sc.time_scale;
    }
    int32_t do_add_ref() override { return take_ref(); }
    int32_t do_release() override { return drop_ref(); }
    void* do_destroy(unsigned) override { return destroyed("destroy"); }
};

// ---------------------------------------------------------------- shapes

sim_shape::sim_shape(scene& owner) : scene_(owner) {
    identity(global);
    identity(local);
    identity(transform);
    // Numbers the shapes in order of creation. The tag index sorts by it, which makes the oldest
    // shape the one found.
    sequence_ = owner.d->next_sequence++;
}

[[gnu::cold, gnu::noinline]] void sim_shape::refuse(const char* what) {
    scene_.problem(std::string(what) + " on the children_end marker");
    throw host_failure("operation on the children_end marker");
}

// Does not go through enter, so the call is not counted, and the shape stays in the scene.
void* sim_shape::do_destroy(unsigned) {
    scene_.problem("destroy of " + quoted(label) + " called by the plug-in");
    return this;
}

tendrel::host* sim_shape::do_host() {
    enter("shape::host");
    // The returned host counts as one more reference, which the caller has to give back through
    // do_release.
    ++scene_.d->host_refs;
    return &scene_;
}
int sim_shape::do_type() {
    enter("shape::type");
    return shape_type;
}
tendrel::part* sim_shape::do_part() {
    enter("shape::part");
    // Shape and part are one object, and neither is counted, so there is nothing to release.
    return this;
}
int32_t sim_shape::do_number() {
    enter("shape::number");
    return num;
}
const char* sim_shape::do_name() {
    enter("shape::name");
    // Points into the label itself, so it holds only until the name is changed.
    return label.c_str();
}
void sim_shape::do_set_name(const char* text) {
    enter("shape::set_name");
    if (!text) {
        scene_.problem("set_name with a null text on " + quoted(label));
        throw host_failure("set_name(null)");
    }
    label = text;
}
tendrel::shape* sim_shape::do_first_child() {
    enter("shape::first_child");
    return children.empty() ? scene_.d->end_marker.get() : children.front();
}
tendrel::shape* sim_shape::do_children_end() {
    enter("shape::children_end");
    return scene_.d->end_marker.get();
}
tendrel::shape* sim_shape::do_next_sibling() {
    enter("shape::next_sibling");
    sim_shape* end = scene_.d->end_marker.get();
    // The root has no parent and therefore no siblings.
    if (!parent_node) return end;
    auto& sib = parent_node->children;
    size_t i = sibling_index_;
    // The bounds test comes first so that a stale index is not used to read. A removed shape is
    // missing from its parent's list, although it still knows the parent, and so gets the end
    // marker.
    if (i >= sib.size() || sib[i] != this) {
        auto it = std::find(sib.begin(), sib.end(), this);
        if (it == sib.end()) return end;
        i = size_t(it - sib.begin());
    }
    return i + 1 < sib.size() ? sib[i + 1] : end;
}
// Returns null for a stream the shape does not have. Otherwise the handle starts at position 0
// with one reference.
tendrel::stream* sim_shape::do_open_stream(uint32_t id) {
    enter("shape::open_stream");
    auto* bytes = find_bytes(id);
    if (!bytes) return nullptr;
#if defined(__GNUC__)
    __builtin_prefetch(bytes->data());  // read next, after the handle is made
#endif
    return scene_.d->hand_out<sim_stream>(scene_, *this, id, *bytes);
}
tendrel::stream* sim_shape::do_create_stream(uint32_t id, int32_t owner) {
    enter("shape::create_stream");
    // Must come before the handle is made: set_stream detaches the handles open on this id, and
    // the new one would be among them. Those older handles go on reading what the stream held
    // before.
    std::vector<uint8_t>& bytes = set_stream(id, {}, owner);
    return scene_.d->hand_out<sim_stream>(scene_, *this, id, bytes);
}
void sim_shape::do_delete_stream(uint32_t id) {
    enter("shape::delete_stream");
    erase_stream(id);
}
tendrel::motion* sim_shape::do_motion() {
    enter("shape::motion");
    if (!joint) return nullptr;
    return scene_.d->hand_out<sim_motion>(scene_, *this);
}
void sim_shape::do_global_matrix(float out[16]) {
    enter("shape::global_matrix");
    std::copy(global, global + 16, out);
}
void sim_shape::do_local_matrix(float out[16]) {
    enter("shape::local_matrix");
    std::copy(local, local + 16, out);
}
int sim_shape::do_kind() {
    enter("part::kind");
    // The part kind counts only for shapes of the part type; others answer 0.
    return shape_type == shape_type_part ? part_kind : 0;
}
void sim_shape::do_transformation(float out[16]) {
    enter("part::transformation");
    std::copy(transform, transform + 16, out);
}

void sim_shape::fetch_soon() const {
#if defined(__GNUC__)
    // Only addresses are formed here and nothing is read. Both ends of joint are listed because it
    // can reach across cache lines.
    const char* lines[] = {reinterpret_cast<const char*>(this),
                           reinterpret_cast<const char*>(&joint),
                           reinterpret_cast<const char*>(&joint) + sizeof joint - 1,
                           reinterpret_cast<const char*>(&end_marker_),
                           reinterpret_cast<const char*>(&stream_slots_[0]),
                           reinterpret_cast<const char*>(&stream_slots_[inline_streams - 1]),
                           reinterpret_cast<const char*>(&attached_)};
    for (const char* p : lines) __builtin_prefetch(p);
#endif
}
// Looks through the few slots inside the shape before the map. The slots point at the values in
// the map, so both lead to the same vector; null means that there is no such stream.
std::vector<uint8_t>* sim_shape::find_bytes(uint32_t id) const {
    for (int i = 0; i < stream_slot_count_; ++i)
        if (stream_slots_[i].first == id) return stream_slots_[i].second;
    // Set once a stream found no free slot. It stays set after an erase, since a freed slot may go
    // to a newer stream while an older one is still found only in the map.
    if (!streams_beyond_slots_) return nullptr;
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : const_cast<std::vector<uint8_t>*>(&it->second);
}
const std::vector<uint8_t>* sim_shape::stream_bytes(uint32_t id) const {
    return find_bytes(id);
}
int32_t sim_shape::stream_owner(uint32_t id) const {
    for (const auto& [stream, owner] : owners_)
        if (stream == id) return owner;
    return 0;
}
// Changes a stream without a handle: it does not go through enter and so is not counted as a host
// call, but open handles and the index are treated as in do_create_stream.
void sim_shape::put_stream(uint32_t id, std::vector<uint8_t> bytes, int32_t owner) {
    set_stream(id, std::move(bytes), owner);
}
void sim_shape::remove_stream(uint32_t id) { erase_stream(id); }

std::vector<int32_t> sim_shape::stream_ints(uint32_t id) const {
    std::vector<int32_t> out;
    if (auto b = stream_bytes(id)) {
        // Takes whole groups of four and leaves a shorter rest out: 10 bytes give two numbers.
        for (size_t i = 0; i + 4 <= b->size(); i += 4) {
            int32_t v;
            std::memcpy(&v, b->data() + i, 4);
            out.push_back(v);
        }
    }
    return out;
}
std::string sim_shape::name_utf8() const { return to_utf8(label); }

// Gives each handle open on this stream its own copy of the present bytes and strikes it off the
// list. It must run before the bytes change, and the stream must exist, as the result of
// find_bytes is used unchecked.
void sim_shape::detach_handles(uint32_t id) {
    if (attached_.empty()) return;
    const auto& bytes = *find_bytes(id);
    for (size_t i = 0; i < attached_.size();) {
        if (attached_[i].first == id) {
            static_cast<sim_stream*>(attached_[i].second)->detach(bytes);
            // The last entry moves into this place, so i stays where it is and that entry is
            // looked at next.
            attached_[i] = attached_.back();
            attached_.pop_back();
        } else {
            ++i;
        }
    }
}
// Creates or replaces a stream and returns its bytes. The order matters: handles copy the old
// bytes, the index drops the old key, and only then is the content changed and the new key
// entered. The vector object itself stays the same on replacement, so pointers in the slots remain
// good.
std::vector<uint8_t>& sim_shape::set_stream(uint32_t id, std::vector<uint8_t> bytes, int32_t owner) {
    std::vector<uint8_t>* held = find_bytes(id);
    if (held) {
        detach_handles(id);
        scene_.d->index_remove(*this, id);
        // A stream created anew keeps its buffer for what is written next.
        if (bytes.empty())
            held->clear();
        else
            *held = std::move(bytes);
    } else {
        held = &streams_.emplace(id, std::move(bytes)).first->second;
        if (stream_slot_count_ < inline_streams)
            stream_slots_[stream_slot_count_++] = {id, held};
        else
            streams_beyond_slots_ = true;
    }
    auto o = std::find_if(owners_.begin(), owners_.end(), [id](const auto& e) { return e.first == id; });
    if (o != owners_.end())
        o->second = owner;
    else
        owners_.emplace_back(id, owner);
    // Does nothing for a fresh empty stream; append enters the shape once four bytes are there.
    scene_.d->index_bytes(*this, id, *held);
    return *held;
}
void sim_shape::erase_stream(uint32_t id) {
    if (!has_stream(id)) return;
    detach_handles(id);
    scene_.d->index_remove(*this, id);
    for (int i = 0; i < stream_slot_count_; ++i) {
        if (stream_slots_[i].first == id) {
            // The last slot in use fills the gap. This happens before the map entry is erased, so
            // that no slot is left pointing at a destroyed vector.
            stream_slots_[i] = stream_slots_[--stream_slot_count_];
            break;
        }
    }
    streams_.erase(id);
    auto o = std::find_if(owners_.begin(), owners_.end(), [id](const auto& e) { return e.first == id; });
    if (o != owners_.end()) owners_.erase(o);
}
// Adds bytes at the end, where b must be this shape's own vector for id. A stream with 2 bytes
// that gains 2 more is entered in the index now; one with 4 that grows to 8 keeps its key and
// costs nothing.
void sim_shape::append(std::vector<uint8_t>& b, uint32_t id, const void* data, size_t n) {
    size_t before = b.size();
    auto p = static_cast<const uint8_t*>(data);
    b.insert(b.end(), p, p + n);
    // Appends change the first four bytes only when they complete them.
    if (before < 4 && b.size() >= 4) scene_.d->index_bytes(*this, id, b);
}

// ---------------------------------------------------------------- scene

scene::scene() : d(std::make_unique<impl>()) {
    // The root is an ordinary entry in shapes, so searches by stream can find it, but it gets no
    // entry in numbers.
    d->shapes.push_back(std::unique_ptr<sim_shape>(new sim_shape(*this)));
    d->root = d->shapes.back().get();
    d->root->label = "root";
    d->root->shape_type = 0;
    d->root->part_kind = 0;
    // Kept outside shapes, so that walks over all shapes do not meet it.
    d->end_marker.reset(new sim_shape(*this));
    // Marked as deleted so that it is refused as a parent or as a source for copies, and is passed
    // over by the index.
    d->end_marker->deleted = true;
    d->end_marker->end_marker_ = true;
}

// Defined here because destroying the unique_ptr needs the full definition of impl.
scene::~scene() = default;

sim_shape& scene::root() { return *d->root; }

sim_shape& scene::add_joint(const std::string& name_utf8, int32_t number, int kind, sim_shape* parent) {
    // These three kinds are given no motion data, so do_motion returns null for them; any other
    // kind gets one.
    bool joint = kind != 0 && kind != 1 && kind != 100;
    return add_shape(name_utf8, number, shape_type_part, kind, joint, parent);
}

// Adds a shape at the end of its parent's children, or of the root's without a parent. A number of
// 0 asks for the next free one. The checks throw before the shape is made, so a refused call
// leaves the tree as it was.
sim_shape& scene::add_shape(const std::string& name_utf8, int32_t number, int type, int kind, bool with_motion,
                            sim_shape* parent) {
    if (number == 0) number = next_number();
    if (d->numbers.count(number)) throw std::invalid_argument("number " + std::to_string(number) + " is taken");
    if (parent && parent->deleted) throw std::invalid_argument("parent is not in the scene");
    d->shapes.push_back(std::unique_ptr<sim_shape>(new sim_shape(*this)));
    sim_shape& s = *d->shapes.back();
    s.num = number;
    s.label = to_cp932(name_utf8);
    s.shape_type = type;
    s.part_kind = kind;
    if (with_motion) s.joint.emplace();
    sim_shape& p = parent ? *parent : *d->root;
    s.parent_node = &p;
    // Read before the push, when the size is the index the shape is about to get.
    s.sibling_index_ = p.children.size();
    p.children.push_back(&s);
    d->numbers[number] = &s;
    // Also takes in numbers chosen by the caller: after a shape with number 40, the next automatic
    // number is 41 or more.
    d->highest_number = std::max(d->highest_number, number);
    return s;
}

sim_shape* scene::by_number(int32_t number) {
    auto it = d->numbers.find(number);
    return it == d->numbers.end() ? nullptr : it->second;
}

// Takes a shape and everything below it out of the scene. Only the top is cut from its parent's
// list; the links within the branch stay, and the objects live on in shapes. A second removal does
// nothing.
void scene::remove(sim_shape& s) {
    if (&s == d->root) throw std::invalid_argument("the root cannot be removed");
    if (s.deleted) return;
    if (sim_shape* p = s.parent_node) {
        auto& sib = p->children;
        auto it = std::find(sib.begin(), sib.end(), &s);
        if (it != sib.end()) {
            it = sib.erase(it);
            // Those behind the gap move up by one: with A, B, C, D and B removed, C gets 1 and D
            // gets 2. Without this do_next_sibling would have to search.
            for (; it != sib.end(); ++it) (*it)->sibling_index_ = size_t(it - sib.begin());
        }
    }
    std::vector<sim_shape*> todo{&s};
    while (!todo.empty()) {
        sim_shape* x = todo.back();
        todo.pop_back();
        // The keys come from the bytes, which are still in place here. Once deleted is set,
        // index_bytes does not enter the shape again.
        for (auto& [id, bytes] : x->streams_) d->index_remove(*x, id);
        x->deleted = true;
        if (auto it = d->numbers.find(x->num); it != d->numbers.end() && it->second == x) d->numbers.erase(it);
        todo.insert(todo.end(), x->children.begin(), x->children.end());
    }
}

// Copies each original with everything below it and puts the copy last among the original's
// siblings. A shape listed along with its parent is copied twice, once on its own and once within
// the parent's copy. The result holds the top copies in the order of the originals.
std::vector<sim_shape*> scene::copy(const std::vector<sim_shape*>& originals) {
    std::vector<sim_shape*> tops;
    // Copies one shape under parent, children not yet.
    auto clone = [this](const sim_shape& from, sim_shape& parent) -> sim_shape& {
        d->shapes.push_back(std::unique_ptr<sim_shape>(new sim_shape(*this)));
        sim_shape& c = *d->shapes.back();
        c.num = next_number();
        c.label = from.label;
        c.shape_type = from.shape_type;
        c.part_kind = from.part_kind;
        c.joint = from.joint;
        // A copy made during an open edit starts with none, since no end_edit would follow for it
        // and problems() would report it.
        if (c.joint) c.joint->edit_depth = 0;
        std::copy(from.global, from.global + 16, c.global);
        std::copy(from.local, from.local + 16, c.local);
        std::copy(from.transform, from.transform + 16, c.transform);
        c.parent_node = &parent;
        c.sibling_index_ = parent.children.size();
        parent.children.push_back(&c);
        d->numbers[c.num] = &c;
        // Goes through set_stream so that the copy's streams are indexed too. The copy has a later
        // sequence than its source, so a search by a tag they share still finds the older shape.
        for (auto& [id, bytes] : from.streams_) c.set_stream(id, bytes, from.stream_owner(id));
        return c;
    };
    for (sim_shape* o : originals) {
        // Checked as each original is reached, so the copies of those before it stay in the scene.
        if (!o || o == d->root || o->deleted) throw std::invalid_argument("only live shapes can be copied");
        // Depth first in tree order, with a stack of its own: trees nest as
        // deep as the scenes that tests build.
        struct job {
            const sim_shape* from;
            sim_shape* parent;
        };
        std::vector<job> todo{{o, o->parent_node}};
        sim_shape* top = nullptr;
        while (!todo.empty()) {
            const job j = todo.back();
            todo.pop_back();
            sim_shape& c = clone(*j.from, *j.parent);
            if (!top) top = &c;
            // Taken now: the list grows when a shape is copied into itself.
            const std::vector<sim_shape*> kids = j.from->children;
            // Pushed in reverse so that the first child is popped first, and the copies join their
            // parent in the same order as the originals.
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back({*k, &c});
        }
        tops.push_back(top);
    }
    return tops;
}

int32_t scene::next_number() { return ++d->highest_number; }

// Lists the live shapes below the root, each parent before its children and siblings in their
// order. Removed branches are cut from the tree, so no check for them is needed.
std::vector<sim_shape*> scene::all_shapes() {
    std::vector<sim_shape*> out;
    std::vector<sim_shape*> todo(d->root->children.rbegin(), d->root->children.rend());
    while (!todo.empty()) {
        sim_shape* s = todo.back();
        todo.pop_back();
        out.push_back(s);
        todo.insert(todo.end(), s->children.rbegin(), s->children.rend());
    }
    return out;
}

std::vector<sim_shape*> scene::all_joints() {
    std::vector<sim_shape*> out;
    for (sim_shape* s : all_shapes())
        if (s->shape_type == shape_type_part && s->joint) out.push_back(s);
    return out;
}

std::vector<std::string> scene::messages() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == event::message) out.push_back(e.text);
    return out;
}

// Questions and dialogs share one queue, so answers must be scripted in the order in which the
// plug-in will ask.
void scene::answer_question(bool ok) { answers_.push_back(answer{answer::question, ok, {}}); }

void scene::answer_dialog(bool ok, std::map<int, item_value> items) {
    answers_.push_back(answer{answer::dialog, ok, std::move(items)});
}

// Builds the report anew at each call: what was recorded so far, followed by whatever is held,
// open or unused at this moment. It is therefore meant for the end of a run; earlier, handles in
// proper use would be listed too.
std::vector<std::string> scene::problems() const {
    std::vector<std::string> out = problems_;
    std::vector<std::string> held;
    for (const auto& t : d->handles)
        if (t->refs > 0)
            held.push_back("still held: " + t->describe() + " (" + std::to_string(t->refs) + " reference" +
                       (t->refs == 1 ? ")" : "s)"));
    // Handles stand in the order in which their objects were first made, which reuse makes
    // unrelated to the order of the calls. Sorting gives a steady report.
    std::sort(held.begin(), held.end());
    out.insert(out.end(), held.begin(), held.end());
    if (d->host_refs > 0) out.push_back("still held: host (" + std::to_string(d->host_refs) + " references)");
    if (update_depth != 0) out.push_back("update bracket left open (depth " + std::to_string(update_depth) + ")");
    // Goes over removed shapes as well, so an edit left open on one of them is still reported.
    for (const auto& s : d->shapes)
        if (s->joint && s->joint->edit_depth != 0)
            out.push_back("motion edit bracket of " + quoted(s->label) + " left open (depth " +
                          std::to_string(s->joint->edit_depth) + ")");
    for (const auto& a : answers_) {
        std::string what = a.kind == answer::question ? "question answer " : "dialog answer ";
        out.push_back("scripted " + what + (a.ok ? "OK" : "Cancel") + " left unused");
    }
    return out;
}

void scene::problem(std::string what) { problems_.push_back(std::move(what)); }

// Adds up references, not handles: a stream held twice and a host held once give 3.
long scene::outstanding_references() const {
    long n = d->host_refs;
    for (const auto& t : d->handles)
        if (t->refs > 0) n += t->refs;
    return n;
}

// The observer runs first and so also sees a call that is about to fail.
void scene::hooked_call(const char* what) {
    if (on_call) on_call(host_calls, what);
    // With fail_at 5 and fail_until 7, calls 5, 6 and 7 fail; with fail_until 0 only call 5 does.
    // A fail_at of 0 turns this off.
    if (fail_at != 0 && (host_calls == fail_at || (host_calls > fail_at && host_calls <= fail_until))) {
        injected = true;
        throw host_failure("injected failure of host call " + std::to_string(host_calls));
    }
}

// --- tendrel::host

tendrel::shape* scene::do_find_shape_by_stream(uint32_t id, int length, const void* key) {
    call("host::find_shape_by_stream");
    if (length < 0 || (length > 0 && !key)) {
        problem("find_shape_by_stream with length " + std::to_string(length) + (key ? "" : " and no key"));
        return nullptr;
    }
    if (length == 4) {
        // The first search of an id walks all shapes once; later ones only look up the table.
        if (!d->indexed(id)) d->start_index(id);
        sim_shape* found = d->find_oldest(id, tag_key(id, static_cast<const uint8_t*>(key)));
        // A shape found by its tag is about to be worked on.
        if (found) found->fetch_soon();
        return found;
    }
    // The plug-in only searches with 4-byte keys; other lengths are answered
    // by a walk over every shape, oldest first.
    for (auto& s : d->shapes) {
        if (s->deleted) continue;
        const auto* b = s->stream_bytes(id);
        // The key has to match the start of the stream, which may be longer. Length 0 fits every
        // shape that has the stream, and memcmp is then left out, as the key may be null.
        if (b && b->size() >= size_t(length) && (length == 0 || std::memcmp(b->data(), key, size_t(length)) == 0))
            return s.get();
    }
    return nullptr;
}

// The data is left as it is: the simulated streams hold numbers in the machine's own byte order.
void scene::do_to_stream_order(int, void*) { call("host::to_stream_order"); }

tendrel::shape* scene::do_root_shape() {
    call("host::root_shape");
    return d->root;
}

float scene::do_current_time() {
    call("host::current_time");
    return now;
}

// Moves the time and updates the motion values. The matrices of the shapes are not worked out
// anew, and joints without key points keep their value.
void scene::do_set_current_time(float frame) {
    call("host::set_current_time");
    ++set_time_calls;
    now = frame;
    // Joints with key points take the value their motion has at that time.
    for (auto& s : d->shapes) {
        if (s->deleted || !s->joint || s->joint->keys.empty()) continue;
        auto& keys = s->joint->keys;
        auto it = std::lower_bound(keys.begin(), keys.end(), frame,
                                   [](const key_point& k, float t) { return k.time < t; });
        // At or before the first key point its value holds, and past the last one that one's value
        // does; nothing is carried on beyond the ends.
        if (it == keys.begin())
            s->joint->value = keys.front().value;
        else if (it == keys.end())
            s->joint->value = keys.back().value;
        else if (it->time == frame)
            s->joint->value = it->value;
        else {
            auto prev = it - 1;
            // The straight line between the neighbours. With value 0 at frame 0 and 5 at frame 10,
            // frame 4 gives f = 0.4 and the value 2. The times differ, as prev lies before frame
            // and it behind.
            float f = (frame - prev->time) / (it->time - prev->time);
            s->joint->value = prev->value + (it->value - prev->value) * f;
        }
    }
}

int scene::do_frame_count() {
    call("host::frame_count");
    return frames;
}

int scene::do_rate() {
    call("host::rate");
    return frame_rate;
}

tendrel::time_settings* scene::do_time_settings() {
    call("host::time_settings");
    return d->hand_out<sim_time_settings>(*this);
}

void scene::do_begin_update() {
    call("host::begin_update");
    ++begin_updates;
    ++update_depth;
}

void scene::do_end_update() {
    call("host::end_update");
    // Counts unmatched calls too, while update_depth does not go below zero.
    ++end_updates;
    if (update_depth <= 0)
        problem("end_update without begin_update");
    else
        --update_depth;
}

void scene::do_redraw() {
    call("host::redraw");
    ++redraws;
}

bool scene::do_get_bake_switch() {
    call("host::get_bake_switch");
    return bake_switch;
}

void scene::do_set_bake_switch(bool on) {
    call("host::set_bake_switch");
    bake_switch = on;
}

tendrel::updater* scene::do_updater() {
    call("host::updater");
    // Null stands for a host without an updater, so that the plug-in can be tried against one.
    if (!offers_updater) return nullptr;
    return d->hand_out<sim_updater>(*this);
}

int scene::do_version() {
    call("host::version");
    return host_version;
}

void scene::do_activate_shape(int32_t number) {
    call("host::activate_shape");
    active_number = number;
    sim_shape* s = by_number(number);
    // An unknown number is recorded as well, with an empty name.
    events.push_back(event{event::activated, s ? s->name_utf8() : std::string(), false, -1});
}

tendrel::dialog* scene::do_create_dialog(int32_t id) {
    call("host::create_dialog");
    shown_dialog shown;
    shown.id = id;
    // The record comes before the handle, because the handle finds its title and items through
    // this index.
    dialogs.push_back(std::move(shown));
    int index = int(dialogs.size() - 1);
    return d->hand_out<sim_dialog>(*this, id, index);
}

bool scene::do_is_japanese() {
    call("host::is_japanese");
    return japanese;
}

void scene::do_print_message(const char* text) {
    call("host::print_message");
    show_message(text);
}

bool scene::do_message_box(const char* text, bool ask) {
    call("host::message_box");
    return show_box(text, ask);
}

// Shared by the host and the streams; the callers have already counted the call.
void scene::show_message(const char* text) {
    if (!text) {
        problem("print_message with a null text");
        throw host_failure("print_message(null)");
    }
    events.push_back(event{event::message, to_utf8(text), false, -1});
}

// Shows a notice or asks a question. A notice uses no scripted answer and returns true. A question
// takes the next answer, and without a fitting one it records a problem and returns false.
bool scene::show_box(const char* text, bool ask) {
    if (!text) {
        problem("message_box with a null text");
        throw host_failure("message_box(null)");
    }
    std::string shown = to_utf8(text);
    if (!ask) {
        events.push_back(event{event::notice, shown, true, -1});
        return true;
    }
    bool ok = false;
    if (answers_.empty()) {
        problem("question \"" + shown + "\" asked with no scripted answer (cancelled)");
    } else {
        answer a = std::move(answers_.front());
        // Gone even if its kind does not fit, as in the dialogs' do_run.
        answers_.pop_front();
        if (a.kind != answer::question)
            problem("question \"" + shown + "\" asked where a dialog answer was scripted (cancelled)");
        else
            ok = a.ok;
    }
    events.push_back(event{event::question, shown, ok, -1});
    return ok;
}

// The host has a bare count, with no ring behind it, as it lives as long as the scene. The plug-in
// also gains a reference through do_host.
int32_t scene::do_add_ref() { return ++d->host_refs; }

void* scene::do_destroy(unsigned) {
    problem("destroy of the host called by the plug-in");
    return this;
}

int32_t scene::do_release() {
    // A release too many is reported and leaves the count at zero, so it cannot hide a reference
    // taken later.
    if (d->host_refs <= 0) {
        problem("release of the host, which is not held");
        return 0;
    }
    return --d->host_refs;
}

} // namespace tendrel::sim
