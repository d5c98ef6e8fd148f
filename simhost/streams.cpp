// Stream handles, and the streams a shape stores that they read and write.
#include "simhost/handles.h"

#include <algorithm>
#include <cstring>

namespace tendrel::sim {

// Serves a shape's stored byte streams through reference-counted handles. Opening or creating a
// stream finds or makes its byte vector in the shape, and the handle then points straight at that
// vector and is listed in the shape's attached_. Reads move the handle's own cursor, while writes
// go to the end of the vector through append(), which keeps the scene's tag index in step. Before
// a stream is replaced or erased, its handles must get their own copy and its index entry must go,
// in that order and while the old bytes are still in place.
class sim_stream final : public tracked_as<tendrel::stream> {
public:
    static constexpr uint8_t kind = 0;
    sim_stream(scene& sc, sim_shape& s, uint32_t id, std::vector<uint8_t>& bytes) : tracked_as(sc, kind) {
        attach(s, id, bytes);
    }
    ~sim_stream() override { detach_from_shape(); }
    // Puts a used handle back into service at the start of a stream. attach() adds a list entry
    // without looking for an old one, so the handle must have been detached first, as retire()
    // does.
    void reuse(sim_shape& s, uint32_t id, std::vector<uint8_t>& bytes) {
        refs = 1;
        pos_ = 0;
        orphan_.clear();
        attach(s, id, bytes);
    }

    std::string describe() const override {
        return "stream " + hex32(id_) + " of " + quoted(shape_->label) + " (number " + std::to_string(shape_->num) +
               ")";
    }
    void retire() override {
        // Detaching comes first: a handle still listed would be given a copy of the bytes when the
        // stream is next replaced or deleted.
        detach_from_shape();
        orphan_.clear();
        orphan_.shrink_to_fit();
    }

    // The stream left the shape (deleted or created anew): keep reading what it held.
    void detach(const std::vector<uint8_t>& bytes) {
        // The entry in the shape's list is left alone, because detach_handles() is walking that
        // list and removes it itself. The cursor stays too: a handle at byte 4 goes on from byte 4
        // of the copy.
        attached_ = false;
        orphan_ = bytes;
        bytes_ = &orphan_;
    }

    int32_t do_read_int32() override {
        enter("stream::read_int32");
        int32_t v;
        // With fewer than four bytes left, take() throws instead of returning, so v is never
        // handed out unset.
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
            fail("write_string(null)");
        }
        // The terminating zero is not stored: "abc" adds three bytes and "" adds none.
        put(text, std::strlen(text));
    }
    void do_seek(int32_t position) override {
        enter("stream::seek");
        if (position < 0) {
            sc.problem("seek to " + std::to_string(position) + " on " + describe());
            fail("seek before the start");
        }
        // A position beyond the end is accepted here; the next read is what fails.
        pos_ = size_t(position);
    }
    void do_skip(int32_t count) override {
        enter("stream::skip");
        // Widened before the sign is turned, since the lowest int32 has no positive counterpart.
        // At position 4, a skip of -4 lands on 0 and a skip of -8 is refused because 8 > 4.
        if (count < 0 && size_t(-int64_t(count)) > pos_) {
            sc.problem("skip " + std::to_string(count) + " before the start of " + describe());
            fail("skip before the start");
        }
        pos_ = size_t(int64_t(pos_) + count);
    }
    int32_t do_size() override {
        enter("stream::size");
        return int32_t(bytes().size());
    }
    bool do_is_japanese() override {
        enter("stream::is_japanese");
        return sc.maybe_null(sc.japanese);
    }
    void do_print_message(const char* text) override {
        enter("stream::print_message");
        sc.show_message(text);
    }
    bool do_message_box(const char* text, bool ask) override {
        enter("stream::message_box");
        // The box is handled before maybe_null() looks at the answer, so a null-answer fault turns
        // the result to false without suppressing the box.
        return sc.maybe_null(sc.show_box(text, ask));
    }

private:
    const std::vector<uint8_t>& bytes() const { return *bytes_; }

    void take(void* out, size_t n) {
        const auto& b = bytes();
        // The cursor may lie beyond the end, where the unsigned subtraction would wrap round, so
        // that case is tested first. With 8 bytes and the cursor at 6, two are left and a read of
        // four fails. The cursor has not moved by then.
        if (pos_ > b.size() || b.size() - pos_ < n) [[unlikely]]
            past_the_end();
        std::memcpy(out, b.data() + pos_, n);
        pos_ += n;
    }
    [[noreturn, gnu::cold, gnu::noinline]] void past_the_end() {
        fail("read past the end");
    }
    // Writing ignores the cursor: after a seek to 0 in an 8-byte stream, an int32 still lands in
    // bytes 8 to 11. A detached handle extends its private copy, out of reach of the shape and the
    // index.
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
        // The shape now holds a bare pointer to this handle, so the handle must leave the list
        // before it is destroyed or reused.
        s.attached_.push_back({id, this});
    }
    // Unlike detach(), this keeps no copy of the bytes; it is for a handle that is going out of
    // use. A second call does nothing, so the destructor may follow retire().
    void detach_from_shape() {
        if (!attached_) return;
        auto& list = shape_->attached_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->second == this) {
                *it = list.back();
                list.pop_back();
                break;
            }
        }
        attached_ = false;
        bytes_ = &orphan_;
    }

    // Stays set after detaching, so describe() can still name the shape.
    sim_shape* shape_;
    uint32_t id_;
    bool attached_ = true;
    std::vector<uint8_t>* bytes_;  // the shape's bytes, or orphan_
    std::vector<uint8_t> orphan_;
    size_t pos_ = 0;
};

tendrel::stream* sim_shape::do_open_stream(uint32_t id) {
    enter("shape::open_stream");
    auto* bytes = find_bytes(id);
    // The fault is asked about only when the stream exists; a missing stream answers null anyway
    // and does not count as injected.
    if (!bytes || !scene_.maybe_null(true)) return nullptr;
#if defined(__GNUC__)
    __builtin_prefetch(bytes->data());  // read next, after the handle is made
#endif
    return scene_.d->hand_out<sim_stream>(scene_, *this, id, *bytes);
}
tendrel::stream* sim_shape::do_create_stream(uint32_t id, int32_t owner) {
    enter("shape::create_stream");
    // An existing stream is emptied, not refused. Handles opened on it earlier keep the old bytes,
    // and the new handle sees the empty stream.
    std::vector<uint8_t>& bytes = set_stream(id, {}, owner);
    return scene_.d->hand_out<sim_stream>(scene_, *this, id, bytes);
}
void sim_shape::do_delete_stream(uint32_t id) {
    enter("shape::delete_stream");
    erase_stream(id);
}

std::vector<uint8_t>* sim_shape::find_bytes(uint32_t id) const {
    for (int i = 0; i < stream_slot_count_; ++i)
        if (stream_slots_[i].first == id) return stream_slots_[i].second;
    // While this flag is false the slots list every stream, so a miss needs no map lookup. It is
    // not cleared when streams are erased, which costs a lookup but never a wrong answer.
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
    // The same answer as for a stream whose owner is 0; has_stream() tells them apart.
    return 0;
}
void sim_shape::put_stream(uint32_t id, std::vector<uint8_t> bytes, int32_t owner) {
    set_stream(id, std::move(bytes), owner);
}
void sim_shape::remove_stream(uint32_t id) { erase_stream(id); }

std::vector<int32_t> sim_shape::stream_ints(uint32_t id) const {
    std::vector<int32_t> out;
    if (auto b = stream_bytes(id)) {
        for (size_t i = 0; i + 4 <= b->size(); i += 4) {
            int32_t v;
            std::memcpy(&v, b->data() + i, 4);
            out.push_back(v);
        }
    }
    return out;
}

void sim_shape::detach_handles(uint32_t id) {
    if (attached_.empty()) return;
    // If any handle is attached, the stream must exist, as this pointer is not tested. Both
    // callers check that first.
    const auto& bytes = *find_bytes(id);
    for (size_t i = 0; i < attached_.size();) {
        if (attached_[i].first == id) {
            static_cast<sim_stream*>(attached_[i].second)->detach(bytes);
            // The last entry fills the gap and i stays put, so that the moved entry is examined
            // too.
            attached_[i] = attached_.back();
            attached_.pop_back();
        } else {
            ++i;
        }
    }
}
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
        // Map nodes do not move when others come or go, so this address stays good for the slot
        // and for attached handles. Replacing a stream likewise assigns into the same vector.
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
    // A stream created empty has no first four bytes yet; append() repeats this call once they are
    // there.
    scene_.d->index_bytes(*this, id, *held);
    return *held;
}
void sim_shape::erase_stream(uint32_t id) {
    // Deleting a missing stream does nothing.
    if (!has_stream(id)) return;
    detach_handles(id);
    scene_.d->index_remove(*this, id);
    for (int i = 0; i < stream_slot_count_; ++i) {
        if (stream_slots_[i].first == id) {
            // Order among slots is free, so the last one fills the gap: a, b, c without a becomes
            // c, b. This precedes the map erase, which ends the vector the slot points to.
            stream_slots_[i] = stream_slots_[--stream_slot_count_];
            break;
        }
    }
    streams_.erase(id);
    auto o = std::find_if(owners_.begin(), owners_.end(), [id](const auto& e) { return e.first == id; });
    if (o != owners_.end()) owners_.erase(o);
}
// Example: four single chars written to an empty stream reach the index at the fourth, one int32
// does so at once, and a write to a stream of 8 bytes leaves the index alone.
void sim_shape::append(std::vector<uint8_t>& b, uint32_t id, const void* data, size_t n) {
    size_t before = b.size();
    auto p = static_cast<const uint8_t*>(data);
    b.insert(b.end(), p, p + n);
    // Appends change the first four bytes only when they complete them.
    if (before < 4 && b.size() >= 4) scene_.d->index_bytes(*this, id, b);
}

} // namespace tendrel::sim
