/*
 * Builds an in-memory scene whose objects answer the plug-in's calls. An operation that the plan
 * can fail through hit calls it before changing anything, so a throw there leaves the object as it
 * was. Objects derived from held_by_plugin share the global count held, which is back at 0 when
 * the plug-in has returned every reference. The host contains the shapes and motions, a shape
 * contains its stream bytes, and streams and ordinary dialogs are made on demand and delete
 * themselves at their last release. the_host must point at the host before a shape is asked for
 * it.
 */
#pragma once
// The probe host's objects: a scene of shapes with motions and streams, its
// dialogs and the host itself, each operation counted by the fault plan
// (probe.h) and able to fail by it.
#include "simhost/msabi/probe.h"

#include "host/dialog.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"
#include "host/stream.h"
#include "host/time_settings.h"
#include "host/updater.h"

namespace tendrel::probe {

// The messenger's operations, alike for the host and a stream.
bool says_japanese(const char* op);
void print(const char* op, const char* text);
bool box(const char* op, const char* text);

// What a run left open, and the user's answers to dialogs and questions.
inline int update_depth = 0;
// One count for all motions together: 0 after a run means begin and end calls balanced in number,
// not that each motion's did.
inline int edit_depth = 0;
// While false, every dialog's run answers false, as if the user had cancelled.
inline bool dialog_ok = false;
inline bool answer_yes = false;
inline int abandon_choice = 0;  // the child dialog's abandon selector

class probe_host;
inline probe_host* the_host = nullptr;

// The stored content, which stays in its shape when the probe_stream reading it is deleted. An id
// of 0 marks a free place, so 0 cannot serve as a real id.
struct stream_bytes {
    uint32_t id = 0;
    // Not initialised; only the first size bytes mean anything.
    unsigned char bytes[256];
    int size = 0;
    int32_t owner = 0;
};

// Built without a standard library, the probe keeps its own link layout, not links/codec.h's.
constexpr uint32_t child_record_stream = 0x40000013;
// The dialog of the preferences component, which the host keeps.
constexpr int32_t preferences_dialog = 0x40000011;

// A host object the plug-in holds by reference: each reference counted in
// `held`, each release offered to the fault plan once it gave its reference
// back. Self::unreferenced says what the last release does.
template <class Self, class Base>
class held_by_plugin : public Base {
public:
    // Starts at 0, as existing inside the host is not a reference. Such an object can fall to 0
    // and be handed out again.
    int refs = 0;

    // The default for objects that live inside the host: nothing to free. It is not virtual;
    // do_release reaches a Self's own version through the cast.
    void unreferenced() {}
    // This object handed to the plug-in with one more reference.
    Self* handed_out() {
        // Both counts rise together here and in do_add_ref, and fall together in do_release; a
        // change to one alone would upset the final check on held.
        ++refs;
        ++held;
        return static_cast<Self*>(this);
    }

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        // Kept in a local because unreferenced may delete this object, after which refs must not
        // be read. released touches no member, so it can still run and throw then.
        int n = --refs;
        if (n == 0) static_cast<Self*>(this)->unreferenced();
        released();
        return n;
    }
    // Frees nothing: the lifetime hangs on the reference count or on the host that contains the
    // object.
    void* do_destroy(unsigned) override { return this; }
};

class probe_motion final : public held_by_plugin<probe_motion, motion> {
public:
    float v = 0, lo = -180, hi = 180;
    // Only the first keys entries of each array are filled, and an index means the same point in
    // both.
    float key_times[64], key_values[64];
    int keys = 0;

protected:
    float do_value() override { hit("motion::value"); return v; }
    void do_set_value(float x) override {
        if (!hit("motion::set_value")) v = x;
    }
    float do_min() override { hit("motion::min"); return lo; }
    float do_max() override { hit("motion::max"); return hi; }
    void do_set_min(float x) override { hit("motion::set_min"); lo = x; }
    void do_set_max(float x) override { hit("motion::set_max"); hi = x; }
    int do_key_point_count() override { hit("motion::key_point_count"); return keys; }
    // Called after hit, so a planned failure comes before the range error.
    void in_range(int i) {
        if (i < 0 || i >= keys) throw host_exception(2);
    }
    float do_key_point_value(int i) override { hit("motion::key_point_value"); in_range(i); return key_values[i]; }
    void do_set_key_point_value(int i, float x) override {
        hit("motion::set_key_point_value");
        in_range(i);
        key_values[i] = x;
    }
    float do_key_point_time(int i) override { hit("motion::key_point_time"); in_range(i); return key_times[i]; }
    void do_delete_key_point(int i) override {
        hit("motion::delete_key_point");
        in_range(i);
        // The count drops first, so i + 1 stays within the old points. With 3 points and i = 1,
        // keys becomes 2, point 2 moves to 1 and the loop ends; deleting the last point copies
        // nothing.
        for (--keys; i < keys; ++i) key_times[i] = key_times[i + 1], key_values[i] = key_values[i + 1];
    }
    void do_create_key_point(float t) override {
        hit("motion::create_key_point");
        if (keys == 64) throw host_exception(2);
        // New points go at the end in order of creation, not of time, and one at a time already
        // present is added beside it. The increment waits for the second line so that both arrays
        // use the same index.
        key_times[keys] = t;
        key_values[keys++] = v;
    }
    float do_current_time() override { hit("motion::current_time"); return 0; }
    void do_first_point(float out[3]) override { hit("motion::first_point"); out[0] = out[1] = out[2] = 0; }
    void do_second_point(float out[3]) override { hit("motion::second_point"); out[0] = 1, out[1] = out[2] = 0; }
    void do_begin_edit() override { hit("motion::begin_edit"); ++edit_depth; }
    void do_end_edit() override { hit("motion::end_edit"); --edit_depth; }
    void do_prepare_a() override { hit("motion::prepare_a"); }
    void do_prepare_b() override { hit("motion::prepare_b"); }
};

// A cursor over bytes it does not own. Streams opened on the same id share the content, but each
// has its own position, starting at 0.
class probe_stream final : public held_by_plugin<probe_stream, stream> {
public:
    stream_bytes* data = nullptr;
    int pos = 0;

    void unreferenced() { delete this; }

protected:
    // Both failures come before the copy, so a read that throws leaves out and pos untouched. From
    // 4 stored bytes one int32 can be read (0 + 4 is not above 4); the next read throws.
    void read(void* out, int n, const char* op) {
        if (hit(op)) throw host_exception(3);  // a read has no error answer
        // Past the end: the host throws.
        if (pos + n > data->size) throw host_exception(1);
        memcpy(out, data->bytes + pos, size_t(n));
        pos += n;
    }
    void write(const void* in, int n, const char* op) {
        hit(op);
        // Writing appends at size and ignores pos. At size 252 an int32 still fits in the 256
        // bytes; at 253 it throws and nothing is stored.
        if (data->size + n > int(sizeof data->bytes)) throw host_exception(4);
        memcpy(data->bytes + data->size, in, size_t(n));
        data->size += n;
    }
    // v needs no initial value: read either fills it or throws.
    int32_t do_read_int32() override { int32_t v; read(&v, 4, "stream::read_int32"); return v; }
    float do_read_float() override { float v; read(&v, 4, "stream::read_float"); return v; }
    char do_read_char() override { char v; read(&v, 1, "stream::read_char"); return v; }
    void do_write_int32(int32_t v) override { write(&v, 4, "stream::write_int32"); }
    void do_write_float(float v) override { write(&v, 4, "stream::write_float"); }
    void do_write_char(char v) override { write(&v, 1, "stream::write_char"); }
    // Neither a length nor a closing zero is stored, so whoever reads the text back must know its
    // length.
    void do_write_string(const char* t) override { write(t, int(strlen(t)), "stream::write_string"); }
    // The position is not checked here; one beyond the end shows at the next read.
    void do_seek(int32_t p) override { hit("stream::seek"); pos = p; }
    void do_skip(int32_t n) override { hit("stream::skip"); pos += n; }
    int32_t do_size() override { hit("stream::size"); return data->size; }
    bool do_is_japanese() override { return says_japanese("stream::is_japanese"); }
    void do_print_message(const char* text) override { print("stream::print_message", text); }
    bool do_message_box(const char* text, bool) override { return box("stream::message_box", text); }
};

constexpr int stream_slots = 8;

// Serves as its own part, and carries no reference count. Siblings are chained through next, and
// the joint is borrowed from the host.
class probe_shape final : public part {
public:
    int32_t num = 0;
    char label[96] = {};
    probe_motion* joint = nullptr;
    stream_bytes streams[stream_slots];
    // Places ever used, freed ones included; it never goes down.
    int stream_count = 0;
    probe_shape* next = nullptr;  // sibling
    probe_shape* first = nullptr;  // child

    stream_bytes* find(uint32_t id) {
        for (int i = 0; i < stream_count; ++i)
            if (streams[i].id == id) return &streams[i];
        return nullptr;
    }
    // The stream id, or a free place for it.
    stream_bytes* place(uint32_t id) {
        // The order matters: a place with the same id first, so that no id occurs twice, then a
        // freed one, then a new one. A ninth id in use at once throws.
        stream_bytes* s = find(id);
        if (!s) s = find(0);
        if (!s && stream_count < stream_slots) s = &streams[stream_count++];
        if (!s) throw host_exception(6);
        s->id = id;
        return s;
    }
    // Fills a stream directly, past the fault plan, for setting up a scene. The size must not
    // exceed the 256 bytes of a place.
    void put(uint32_t id, const void* bytes, int size) {
        stream_bytes* s = place(id);
        memcpy(s->bytes, bytes, size_t(size));
        s->size = size;
    }

protected:
    void* do_destroy(unsigned) override { return this; }
    // Defined in probe_objects.cpp, because probe_host is not yet complete here.
    tendrel::host* do_host() override;
    // The one shape type the component accepts, as attribute_answers_case checks.
    int do_type() override { hit("shape::type"); return 2; }
    tendrel::part* do_part() override { hit("shape::part"); return this; }
    int32_t do_number() override { hit("shape::number"); return num; }
    const char* do_name() override {
        if (hit("shape::name")) return nullptr;  // a shape without a name
        return label;
    }
    void do_set_name(const char* text) override {
        hit("shape::set_name");
        strcpy(label, text);
    }
    shape* do_first_child() override { hit("shape::first_child"); return first; }
    // Null matches the next of the last sibling, so a walk from the first child ends there, and at
    // once for a shape without children.
    shape* do_children_end() override { hit("shape::children_end"); return nullptr; }
    shape* do_next_sibling() override { hit("shape::next_sibling"); return next; }
    stream* open(stream_bytes* s) {
        auto* st = new probe_stream;
        st->data = s;
        // The first reference goes to the caller, whose last release deletes the stream.
        return st->handed_out();
    }
    stream* do_open_stream(uint32_t id) override {
        // The child record has an operation name of its own, so a plan can fail that opening
        // without counting the others.
        if (hit(id == child_record_stream ? "shape::open_stream(child_record)" : "shape::open_stream")) return nullptr;
        stream_bytes* s = find(id);
        // A missing stream and a failed opening both answer null; the plug-in cannot tell them
        // apart.
        return s ? open(s) : nullptr;
    }
    stream* do_create_stream(uint32_t id, int32_t owner) override {
        hit("shape::create_stream");
        stream_bytes* s = place(id);
        // An existing stream of this id is emptied and used again, so writing starts at its front.
        s->size = 0;
        s->owner = owner;
        return open(s);
    }
    void do_delete_stream(uint32_t id) override {
        hit("shape::delete_stream");
        // Only the id is cleared, which frees the place for place to find. Deleting an unknown id
        // does nothing.
        if (stream_bytes* s = find(id)) s->id = 0;
    }
    tendrel::motion* do_motion() override {
        // hit is asked first, so a request to a shape without a joint counts as a call too.
        if (hit("shape::motion") || !joint) return nullptr;
        return joint->handed_out();
    }
    void do_global_matrix(float out[16]) override { hit("shape::global_matrix"); identity(out); }
    void do_local_matrix(float out[16]) override { hit("shape::local_matrix"); identity(out); }
    int do_kind() override { hit("part::kind"); return 2; }
    void do_transformation(float out[16]) override { hit("part::transformation"); identity(out); }
    static void identity(float out[16]) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

class probe_dialog final : public held_by_plugin<probe_dialog, dialog> {
public:
    bool kept = false;  // the preferences dialog: the host keeps it
    char texts[32][96] = {};
    bool bools[32] = {};

    void unreferenced() {
        // The preferences dialog is a member of the host, so deleting it would free memory that
        // was never allocated by itself.
        if (!kept) delete this;
    }

protected:
    // Numbers outside 0 to 31 are ignored when set, and read as false or as an empty text.
    static bool item(int i) { return i >= 0 && i < 32; }
    void do_set_title(const char*) override { hit("dialog::set_title"); }
    void do_append_item(int, const char*, int) override { hit("dialog::append_item"); }
    void do_set_bool(int i, bool b) override {
        hit("dialog::set_bool");
        if (item(i)) bools[i] = b;
    }
    void do_set_text(int i, const char* t) override {
        hit("dialog::set_text");
        // At most 95 characters fit beside the closing zero; a longer text leaves the item as it
        // was.
        if (item(i) && strlen(t) < 96) strcpy(texts[i], t);
    }
    // hit stands first so that the call is counted whatever dialog_ok says.
    bool do_run() override { return !hit("dialog::run") && dialog_ok; }
    bool do_get_bool(int i) override { return !hit("dialog::get_bool") && item(i) && bools[i]; }
    int do_get_int(int i) override {
        hit("dialog::get_int");
        return i == 21 ? abandon_choice : 0;
    }
    const char* do_get_text(int i) override {
        if (hit("dialog::get_text")) return nullptr;
        // The pointer leads into this dialog, so it is valid only until the dialog is deleted or
        // the item set again.
        return item(i) ? texts[i] : "";
    }
    bool do_has_values() override {
        hit("dialog::has_values");
        return false;
    }
};

class probe_host final : public held_by_plugin<probe_host, host> {
public:
    probe_shape root;
    probe_shape parent, child;
    probe_motion parent_motion, child_motion;
    probe_shape copies[4];
    probe_motion copy_motions[4];
    int copy_count = 0;
    probe_dialog preferences;
    float now = 0;
    bool bake_switch = true;

    // The host's copy of s, numbered num, after the last shape.
    probe_shape* copy(probe_shape& s, int32_t num) {
        // Expects fewer than 4 copies so far, a joint on s and at least one shape under root; none
        // of this is checked.
        probe_shape& c = copies[copy_count];
        probe_motion& m = copy_motions[copy_count++];
        c.num = num;
        strcpy(c.label, s.label);
        // The bytes are copied whole, so later writes to the copy's streams do not reach the
        // original.
        for (int i = 0; i < s.stream_count; ++i) c.streams[i] = s.streams[i];
        c.stream_count = s.stream_count;
        m.v = s.joint->v, m.lo = s.joint->lo, m.hi = s.joint->hi;
        c.joint = &m;
        probe_shape* last = root.first;
        while (last->next) last = last->next;
        last->next = &c;
        return &c;
    }

protected:
    bool do_is_japanese() override { return says_japanese("host::is_japanese"); }
    void do_print_message(const char* text) override { print("host::print_message", text); }
    bool do_message_box(const char* text, bool) override { return box("host::message_box", text); }
    shape* do_find_shape_by_stream(uint32_t id, int length, const void* key) override {
        if (hit("host::find_shape_by_stream")) return nullptr;
        // Walks only the shapes directly under root and answers the first match. In the small
        // scene, id 0x40000012 with the int32 20 finds the child.
        for (probe_shape* s = root.first; s; s = s->next) {
            stream_bytes* b = s->find(id);
            // The size test keeps memcmp within the bytes written; a stream longer than the key
            // matches by its beginning.
            if (b && b->size >= length && memcmp(b->bytes, key, size_t(length)) == 0) return s;
        }
        return nullptr;
    }
    // Leaves the bytes alone: put_int and the streams store numbers in the machine's own order, so
    // keys already compare equal.
    void do_to_stream_order(int, void*) override { hit("host::to_stream_order"); }
    shape* do_root_shape() override { hit("host::root_shape"); return &root; }
    float do_current_time() override { hit("host::current_time"); return now; }
    void do_set_current_time(float frame) override {
        hit("host::set_current_time");
        now = frame;
    }
    int do_frame_count() override { hit("host::frame_count"); return 30; }
    int do_rate() override { hit("host::rate"); return 30; }
    // Throws without being counted, so a plan neither sees nor needs it.
    tendrel::time_settings* do_time_settings() override { throw host_exception(5); }
    void do_begin_update() override { hit("host::begin_update"); ++update_depth; }
    void do_end_update() override { hit("host::end_update"); --update_depth; }
    void do_redraw() override { hit("host::redraw"); }
    bool do_get_bake_switch() override { return !hit("host::get_bake_switch") && bake_switch; }
    void do_set_bake_switch(bool on) override {
        hit("host::set_bake_switch");
        bake_switch = on;
    }
    // Null with or without a planned failure, so callers must manage without an updater.
    tendrel::updater* do_updater() override { hit("host::updater"); return nullptr; }
    int do_version() override { hit("host::version"); return 40000; }
    void do_activate_shape(int32_t) override { hit("host::activate_shape"); }
    dialog* do_create_dialog(int32_t id) override {
        if (hit("host::create_dialog")) return nullptr;
        probe_dialog* d = id == preferences_dialog ? &preferences : new probe_dialog;
        // Set before the dialog is handed out, so that its last release already knows whether to
        // delete it.
        d->kept = d == &preferences;
        return d->handed_out();
    }
};

// A parent P (link id 10) driving a child C (link id 20) through slot A
// with "A*2"; C is active and shows its result.
void build_scene(probe_host& h);

} // namespace tendrel::probe
