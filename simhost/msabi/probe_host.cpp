// A host built as a Microsoft-ABI program from the boundary headers in
// host/, compiled in Microsoft mode. It loads the real Tendrel.dll through
// its six exports and runs one case, named on the command line; it prints
// "PASS ..." / "FAIL ..." lines and exits 0 when every check passed, 1
// otherwise. A crash shows as another exit status (run.sh).
#include "simhost/msabi/runtime.h"

#include "host/component.h"
#include "host/dialog.h"
#include "host/exports.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"
#include "host/stream.h"
#include "host/time_settings.h"
#include "host/updater.h"

using namespace tendrel;

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    fflush(nullptr);  // a crash later keeps what was said
    if (!ok) ++failures;
}

// --- what the host saw ---------------------------------------------------

char lines[32][200];
int line_count = 0;
int boxes = 0;
int held = 0;  // references handed to the plug-in and not yet released
int error_lines = 0;  // lines and boxes that report an error

void record_line(const char* text) {
    if (strncmp(text, "Error", 5) == 0) ++error_lines;
    if (line_count < 32) {
        strcpy(lines[line_count], strlen(text) < 199 ? text : "(long line)");
        ++line_count;
    }
}

bool printed(const char* text) {
    for (int i = 0; i < line_count; ++i)
        if (strcmp(lines[i], text) == 0) return true;
    return false;
}

// --- failing host operations ------------------------------------------------

// The host's own exception type, with a destructor: a guard that ends it
// must destroy it once.
int host_exceptions_alive = 0;
struct host_exception {
    int code;
    explicit host_exception(int c) : code(c) { ++host_exceptions_alive; }
    host_exception(const host_exception& o) : code(o.code) { ++host_exceptions_alive; }
    ~host_exception() { --host_exceptions_alive; }
};

// How a host operation fails: it answers null or false (by_error), throws
// the host's exception, rethrows it from a catch on the way, raises a
// system exception of some code, or faults on an address.
enum failure { none, by_error, by_throw, by_rethrow, by_raise, by_access_violation };

struct fault_plan {
    const char* op = nullptr;   // only this operation's calls count; null: every call
    int at = 0;                 // the call that fails, from 1; 0: none
    failure how = none;
    bool from_then_on = false;  // and every call after it (a host gone bad)
    bool release = false;       // `at` counts releases, which give the reference back, then throw
    unsigned long code = 0;     // by_raise
};
fault_plan plan;
int calls_seen = 0;      // host calls counted by the plan
int releases_seen = 0;
int failures_made = 0;
constexpr int max_failed_ops = 1024;
const char* failed_ops[max_failed_ops];  // the operations that failed in this run
// The calls of a clean run, in order, for naming a failure point.
constexpr int max_calls = 8192;
const char* call_ops[max_calls];

[[noreturn]] void raise_failure(failure how) {
    if (how == by_rethrow) {
        // A host that catches its own exception on the way and lets it go on.
        try {
            throw host_exception(8);
        } catch (const host_exception&) {
            throw;
        }
    }
    if (how == by_raise) RaiseException(plan.code, 0, 0, nullptr);
    if (how == by_access_violation) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 0;
    }
    throw host_exception(7);
}

bool failed(const char* op) {
    for (int i = 0; i < failures_made && i < max_failed_ops; ++i)
        if (strcmp(failed_ops[i], op) == 0) return true;
    return false;
}

// The operations whose answer may be null or false.
bool answers_null(const char* op) {
    static const char* const ops[] = {
        "shape::name",          "shape::open_stream", "shape::open_stream(child_record)", "shape::motion",       "host::find_shape_by_stream",
        "host::updater",        "host::is_japanese",  "host::message_box",   "host::get_bake_switch",
        "host::create_dialog",  "stream::is_japanese", "stream::message_box", "dialog::run",
        "dialog::get_bool",     "dialog::get_text",   "dialog::has_values",
    };
    for (const char* o : ops)
        if (strcmp(o, op) == 0) return true;
    return false;
}

// Counts a call of op; true when it is to answer null or false now, and
// throws (or raises) when it is to fail so.
bool hit(const char* op) {
    if (plan.op && strcmp(op, plan.op) != 0) return false;
    if (calls_seen < max_calls) call_ops[calls_seen] = op;
    ++calls_seen;
    if (plan.release || !plan.at) return false;
    if (calls_seen != plan.at && !(plan.from_then_on && calls_seen > plan.at)) return false;
    if (plan.how == by_error && !answers_null(op)) return false;
    if (failures_made < max_failed_ops) failed_ops[failures_made] = op;
    ++failures_made;
    if (plan.how == by_error) return true;
    raise_failure(plan.how);
}

// Counts one release, after it gave its reference back.
void released() {
    if (++releases_seen == plan.at && plan.release) {
        if (failures_made < max_failed_ops) failed_ops[failures_made] = "release";
        ++failures_made;
        throw host_exception(9);
    }
}

// --- host objects --------------------------------------------------------

// The messenger's operations, alike for the host and a stream.
bool says_japanese(const char* op) {
    hit(op);
    return false;
}
void print(const char* op, const char* text) {
    hit(op);
    record_line(text);
}
bool answer_yes = false;
bool box(const char* op, const char* text) {
    if (hit(op)) return false;
    ++boxes;
    record_line(text);
    return answer_yes;
}

class probe_host;
probe_host* the_host = nullptr;

struct stream_bytes {
    uint32_t id = 0;
    unsigned char bytes[256];
    int size = 0;
    int32_t owner = 0;
};

// What a run left open, and the user's answers to dialogs and questions.
int update_depth = 0;
int edit_depth = 0;
bool dialog_ok = false;
int abandon_choice = 0;  // the child dialog's abandon selector

class probe_motion final : public motion {
public:
    float v = 0, lo = -180, hi = 180;
    int refs = 0;
    float key_times[64], key_values[64];
    int keys = 0;

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        int n = --refs;
        released();
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    float do_value() override { hit("motion::value"); return v; }
    void do_set_value(float x) override {
        if (!hit("motion::set_value")) v = x;
    }
    float do_min() override { hit("motion::min"); return lo; }
    float do_max() override { hit("motion::max"); return hi; }
    void do_set_min(float x) override { hit("motion::set_min"); lo = x; }
    void do_set_max(float x) override { hit("motion::set_max"); hi = x; }
    int do_key_point_count() override { hit("motion::key_point_count"); return keys; }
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
        for (--keys; i < keys; ++i) key_times[i] = key_times[i + 1], key_values[i] = key_values[i + 1];
    }
    void do_create_key_point(float t) override {
        hit("motion::create_key_point");
        if (keys == 64) throw host_exception(2);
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

class probe_stream final : public stream {
public:
    stream_bytes* data = nullptr;
    int pos = 0;
    int refs = 0;

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        int n = --refs;
        if (n == 0) delete this;
        released();
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    void read(void* out, int n, const char* op) {
        if (hit(op)) throw host_exception(3);  // a read has no error answer
        // Past the end: the host throws.
        if (pos + n > data->size) throw host_exception(1);
        memcpy(out, data->bytes + pos, size_t(n));
        pos += n;
    }
    void write(const void* in, int n, const char* op) {
        hit(op);
        if (data->size + n > int(sizeof data->bytes)) throw host_exception(4);
        memcpy(data->bytes + data->size, in, size_t(n));
        data->size += n;
    }
    int32_t do_read_int32() override { int32_t v; read(&v, 4, "stream::read_int32"); return v; }
    float do_read_float() override { float v; read(&v, 4, "stream::read_float"); return v; }
    char do_read_char() override { char v; read(&v, 1, "stream::read_char"); return v; }
    void do_write_int32(int32_t v) override { write(&v, 4, "stream::write_int32"); }
    void do_write_float(float v) override { write(&v, 4, "stream::write_float"); }
    void do_write_char(char v) override { write(&v, 1, "stream::write_char"); }
    void do_write_string(const char* t) override { write(t, int(strlen(t)), "stream::write_string"); }
    void do_seek(int32_t p) override { hit("stream::seek"); pos = p; }
    void do_skip(int32_t n) override { hit("stream::skip"); pos += n; }
    int32_t do_size() override { hit("stream::size"); return data->size; }
    bool do_is_japanese() override { return says_japanese("stream::is_japanese"); }
    void do_print_message(const char* text) override { print("stream::print_message", text); }
    bool do_message_box(const char* text, bool) override { return box("stream::message_box", text); }
};

constexpr int stream_slots = 8;

class probe_shape final : public part {
public:
    int32_t num = 0;
    char label[96] = {};
    probe_motion* joint = nullptr;
    stream_bytes streams[stream_slots];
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
        stream_bytes* s = find(id);
        if (!s) s = find(0);
        if (!s && stream_count < stream_slots) s = &streams[stream_count++];
        if (!s) throw host_exception(6);
        s->id = id;
        return s;
    }
    void put(uint32_t id, const void* bytes, int size) {
        stream_bytes* s = place(id);
        memcpy(s->bytes, bytes, size_t(size));
        s->size = size;
    }

protected:
    void* do_destroy(unsigned) override { return this; }
    tendrel::host* do_host() override;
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
    shape* do_children_end() override { hit("shape::children_end"); return nullptr; }
    shape* do_next_sibling() override { hit("shape::next_sibling"); return next; }
    stream* open(stream_bytes* s) {
        auto* st = new probe_stream;
        st->data = s;
        st->refs = 1;
        ++held;
        return st;
    }
    stream* do_open_stream(uint32_t id) override {
        if (hit(id == 0x40000013 ? "shape::open_stream(child_record)" : "shape::open_stream")) return nullptr;
        stream_bytes* s = find(id);
        return s ? open(s) : nullptr;
    }
    stream* do_create_stream(uint32_t id, int32_t owner) override {
        hit("shape::create_stream");
        stream_bytes* s = place(id);
        s->size = 0;
        s->owner = owner;
        return open(s);
    }
    void do_delete_stream(uint32_t id) override {
        hit("shape::delete_stream");
        if (stream_bytes* s = find(id)) s->id = 0;
    }
    tendrel::motion* do_motion() override {
        if (hit("shape::motion") || !joint) return nullptr;
        joint->refs++;
        ++held;
        return joint;
    }
    void do_global_matrix(float out[16]) override { hit("shape::global_matrix"); identity(out); }
    void do_local_matrix(float out[16]) override { hit("shape::local_matrix"); identity(out); }
    int do_kind() override { hit("part::kind"); return 2; }
    void do_transformation(float out[16]) override { hit("part::transformation"); identity(out); }
    static void identity(float out[16]) {
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

class probe_dialog final : public dialog {
public:
    int refs = 0;
    bool kept = false;  // the preferences dialog: the host keeps it
    char texts[32][96] = {};
    bool bools[32] = {};

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        int n = --refs;
        if (n == 0 && !kept) delete this;
        released();
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    static bool item(int i) { return i >= 0 && i < 32; }
    void do_set_title(const char*) override { hit("dialog::set_title"); }
    void do_append_item(int, const char*, int) override { hit("dialog::append_item"); }
    void do_set_bool(int i, bool b) override {
        hit("dialog::set_bool");
        if (item(i)) bools[i] = b;
    }
    void do_set_text(int i, const char* t) override {
        hit("dialog::set_text");
        if (item(i) && strlen(t) < 96) strcpy(texts[i], t);
    }
    bool do_run() override { return !hit("dialog::run") && dialog_ok; }
    bool do_get_bool(int i) override { return !hit("dialog::get_bool") && item(i) && bools[i]; }
    int do_get_int(int i) override {
        hit("dialog::get_int");
        return i == 21 ? abandon_choice : 0;
    }
    const char* do_get_text(int i) override {
        if (hit("dialog::get_text")) return nullptr;
        return item(i) ? texts[i] : "";
    }
    bool do_has_values() override {
        hit("dialog::has_values");
        return false;
    }
};

class probe_host final : public host {
public:
    probe_shape root;
    probe_shape parent, child;
    probe_motion parent_motion, child_motion;
    probe_shape copies[4];
    probe_motion copy_motions[4];
    int copy_count = 0;
    probe_dialog preferences;
    float now = 0;
    int refs = 0;
    bool bake_switch = true;

    // The host's copy of s, numbered num, after the last shape.
    probe_shape* copy(probe_shape& s, int32_t num) {
        probe_shape& c = copies[copy_count];
        probe_motion& m = copy_motions[copy_count++];
        c.num = num;
        strcpy(c.label, s.label);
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
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        int n = --refs;
        released();
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    bool do_is_japanese() override { return says_japanese("host::is_japanese"); }
    void do_print_message(const char* text) override { print("host::print_message", text); }
    bool do_message_box(const char* text, bool) override { return box("host::message_box", text); }
    shape* do_find_shape_by_stream(uint32_t id, int length, const void* key) override {
        if (hit("host::find_shape_by_stream")) return nullptr;
        for (probe_shape* s = root.first; s; s = s->next) {
            stream_bytes* b = s->find(id);
            if (b && b->size >= length && memcmp(b->bytes, key, size_t(length)) == 0) return s;
        }
        return nullptr;
    }
    void do_to_stream_order(int, void*) override { hit("host::to_stream_order"); }
    shape* do_root_shape() override { hit("host::root_shape"); return &root; }
    float do_current_time() override { hit("host::current_time"); return now; }
    void do_set_current_time(float frame) override {
        hit("host::set_current_time");
        now = frame;
    }
    int do_frame_count() override { hit("host::frame_count"); return 30; }
    int do_rate() override { hit("host::rate"); return 30; }
    tendrel::time_settings* do_time_settings() override { throw host_exception(5); }
    void do_begin_update() override { hit("host::begin_update"); ++update_depth; }
    void do_end_update() override { hit("host::end_update"); --update_depth; }
    void do_redraw() override { hit("host::redraw"); }
    bool do_get_bake_switch() override { return !hit("host::get_bake_switch") && bake_switch; }
    void do_set_bake_switch(bool on) override {
        hit("host::set_bake_switch");
        bake_switch = on;
    }
    tendrel::updater* do_updater() override { hit("host::updater"); return nullptr; }
    int do_version() override { hit("host::version"); return 40000; }
    void do_activate_shape(int32_t) override { hit("host::activate_shape"); }
    dialog* do_create_dialog(int32_t id) override {
        if (hit("host::create_dialog")) return nullptr;
        probe_dialog* d = id == 0x40000011 ? &preferences : new probe_dialog;
        d->kept = d == &preferences;
        d->refs++;
        ++held;
        return d;
    }
};

tendrel::host* probe_shape::do_host() {
    the_host->add_ref();
    return the_host;
}

void put_int(unsigned char* at, int32_t v) { memcpy(at, &v, 4); }

// A parent P (link id 10) driving a child C (link id 20) through slot A
// with "A*2"; C is active and shows its result.
void build_scene(probe_host& h) {
    h.root.first = &h.parent;
    h.parent.next = &h.child;
    h.parent.num = 10;
    h.child.num = 20;
    strcpy(h.parent.label, "P[parent] 20");
    strcpy(h.child.label, "C[child] 20");
    h.parent.joint = &h.parent_motion;
    h.child.joint = &h.child_motion;
    // Built without a standard library, this host lays out the link streams
    // itself instead of through links/codec.h.
    unsigned char b[64];
    put_int(b, 10);
    h.parent.put(0x40000011, b, 4);  // parent tag
    put_int(b, 20);
    h.parent.put(0x40000010, b, 4);  // child list
    h.child.put(0x40000012, b, 4);   // child tag
    const char* formula = "A*2";
    put_int(b, 0x01 | 0x40);         // active, show_result
    put_int(b + 4, 10);
    for (int i = 1; i < 5; ++i) put_int(b + 4 + 4 * i, 0);
    put_int(b + 24, int32_t(strlen(formula)));
    memcpy(b + 28, formula, strlen(formula));
    h.child.put(0x40000013, b, 28 + int(strlen(formula)));  // child record
}

// --- the library ---------------------------------------------------------

struct library {
    get_interface_version_fn get_interface_version;
    is_resident_fn is_resident;
    has_interface_fn has_interface;
    get_id_fn get_id;
    get_name_fn get_name;
    create_interface_fn create_interface;
} lib;

bool load(const char* path) {
    void* h = LoadLibraryA(path);
    if (!h) return false;
    lib.get_interface_version = (get_interface_version_fn)GetProcAddress(h, "get_interface_version");
    lib.is_resident = (is_resident_fn)GetProcAddress(h, "is_resident");
    lib.has_interface = (has_interface_fn)GetProcAddress(h, "has_interface");
    lib.get_id = (get_id_fn)GetProcAddress(h, "get_id");
    lib.get_name = (get_name_fn)GetProcAddress(h, "get_name");
    lib.create_interface = (create_interface_fn)GetProcAddress(h, "create_interface");
    return lib.get_interface_version && lib.is_resident && lib.has_interface && lib.get_id && lib.get_name &&
           lib.create_interface;
}

template <class T>
T* create(const interface_id& iid) {
    unknown_interface* made = nullptr;
    lib.create_interface(&iid, nullptr, &made, nullptr, nullptr);
    return static_cast<T*>(made);
}

bool same_text(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// --- cases -----------------------------------------------------------------

void exports_case() {
    check(lib.get_interface_version(nullptr) == 25, "get_interface_version answers 25");
    check(lib.is_resident(nullptr, nullptr, nullptr), "is_resident answers true");
    interface_id other = attribute_iid;
    other.bytes[15] ^= 1;
    check(lib.has_interface(&attribute_iid, nullptr) && lib.has_interface(&plugin_iid, nullptr) &&
              !lib.has_interface(&other, nullptr),
          "has_interface: true for both identifiers, false for another");
    check(lib.get_id(&attribute_iid, 0, nullptr) == 0x40000010 && lib.get_id(&plugin_iid, 0, nullptr) == 0x40000011 &&
              lib.get_id(&attribute_iid, 1, nullptr) == 0 && lib.get_id(&other, 0, nullptr) == 0,
          "get_id: 0x40000010, 0x40000011; 0 for index 1 or another identifier");
    check(same_text(lib.get_name(&attribute_iid, 0, nullptr, nullptr), "Tendrel...") &&
              same_text(lib.get_name(&plugin_iid, 0, nullptr, nullptr), "about Tendrel...") &&
              !lib.get_name(&plugin_iid, 1, nullptr, nullptr) && !lib.get_name(&other, 0, nullptr, nullptr),
          "get_name: \"Tendrel...\", \"about Tendrel...\"; no text for index 1 or another identifier");
}

void refusal_case(bool with_outer) {
    interface_id iid = attribute_iid;
    if (!with_outer) iid.bytes[3] ^= 0x80;
    struct outer_object final : component_of<outer_object, unknown_interface> {};
    outer_object outer;
    unknown_interface* sentinel = &outer;
    unknown_interface* place = sentinel;
    const char* caught = nullptr;
    try {
        lib.create_interface(&iid, with_outer ? &outer : nullptr, &place, nullptr, nullptr);
    } catch (const std::exception& e) {
        caught = e.what();
    } catch (...) {
        caught = "(not a standard exception)";
    }
    check(same_text(caught, "error"), "the refusal is caught as a standard exception with the text \"error\"");
    check(place == sentinel, "nothing is stored through place");
}

void attribute_answers_case() {
    auto* a = create<attribute_interface>(attribute_iid);
    check(a && a->count() == 1, "create_interface stores a component with one reference");
    if (!a) return;
    check(a->component_id(0) == 0x40000010, "component id 0x40000010");
    void* out = &out;
    check(a->query_interface(attribute_iid.bytes, &out) == no_such_interface && out == &out,
          "query answers 0x80004002 and hands out nothing");
    check(a->is_valid(), "the fifth operation answers true");
    check(!a->accepts_query_1(0) && !a->accepts_query_2(0) && a->accepts_query_3(0) && !a->accepts_query_4(0) &&
              !a->accepts_query_5(0),
          "1st to 5th after ask_shape: false, false, true, false, false");
    check(a->accepts_shape_type(2) && !a->accepts_shape_type(1) && !a->accepts_shape_type(3),
          "6th: true exactly for shape type 2");
    check(a->value_query_8(0) == 1 && a->value_query_9(0) == 0, "8th: 1, 9th: 0");
    info_record r = a->record_query_10(0);
    bool zero = true;
    for (int w : r.words) zero = zero && w == 0;
    check(r.enabled && zero, "10th: the record by value, flag true, six words 0");
    check(a->value_query_11(0) == 1 && a->value_query_12(0) == 0 && a->value_query_13(0) == 0 &&
              a->value_query_14(0) == 0,
          "11th: 1, 12th to 14th: 0");
    probe_shape s;
    a->make_wireframe(s, 0);  // the 7th: nothing to propagate from a shape without links
    check(a->add_ref() == 2 && a->release() == 1, "add_ref and release count");
    check(a->release() == 0, "the last release answers 0 (destroyed through the destructor's slot)");
}

void preferences_case() {
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    the_host = &h;
    auto* p = create<plugin_interface>(plugin_iid);
    check(p && p->component_id(0) == 0x40000011, "component id 0x40000011");
    if (!p) return;
    p->start_up(0, h, 0);
    p->show_preferences(h, &h, 0);
    check(h.preferences.refs == 1, "the component holds the preferences dialog once");
    int32_t flags = p->flags_query(0);
    check(flags == 0, "a query default answers 0");
    int32_t thrown = -1;
    try {
        p->minimum_host_version(0);
    } catch (int n) {
        thrown = n;
    }
    check(thrown == 32537, "the default that throws 32537 is caught as int 32537");
    thrown = -1;
    try {
        p->unanswered_query(0);
    } catch (int n) {
        thrown = n;
    }
    check(thrown == 0, "a default that throws 0 is caught as int 0");
    check(p->release() == 0 && h.preferences.refs == 0,
          "the last release destroys the component once: its dialog released once");
    check(held == 0, "every reference the plug-in took is released");
}

// The small scene: a value change, a time change and ask_shape, served by
// host objects of this program; with `fail` set, one host operation fails.
void scene_case(const char* callback, const char* op, failure how, const char* line, int call = 1) {
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    the_host = &h;
    build_scene(h);
    h.parent_motion.v = 3;
    auto* a = create<attribute_interface>(attribute_iid);
    if (!a) {
        check(false, "create_interface");
        return;
    }
    plan = fault_plan{op, op ? call : 0, how};
    part* parts[] = {&h.parent};
    bool ran = true;
    if (strcmp(callback, "value") == 0) a->current_joint_value_changed(0, h, 1, parts, 0);
    if (strcmp(callback, "time") == 0) {
        h.now = 5;
        a->sequence_changed(0, 5.0f, h, 1, parts, 0);
    }
    if (strcmp(callback, "ask") == 0) ran = a->ask_shape(h.child, 0);
    plan = fault_plan{};
    check(true, "the host survives the callback");
    if (op) {
        check(failures_made > 0, "the host operation failed");
        if (line) {
            char what[240];
            sprintf(what, "the plug-in reports the failure: \"%s\"", line);
            check(printed(line), what);
        } else {
            check(line_count == 0, "nothing to report: the plug-in carries on without a line");
        }
        if (how == by_throw || how == by_rethrow) check(host_exceptions_alive == 0, "the host's exception is destroyed once");
    } else if (strcmp(callback, "ask") == 0) {
        check(ran, "ask_shape answers true");
    } else {
        check(h.child_motion.v == 6.0f, "the child takes A*2 = 6");
        check(printed("C[child] 20 : f= 6.000000"), "the child shows \"C[child] 20 : f= 6.000000\"");
    }
    check(held == 0, "every reference the plug-in took is released");
    check(a->release() == 0, "the component is released to 0");
    for (int i = 0; i < line_count; ++i) printf("  message: %s\n", lines[i]);
}

// --- the sweep: every host call of each scenario failing in turn ----------

int32_t int_at(const stream_bytes& b, int at) {
    int32_t v = 0;
    if (at + 4 <= b.size) memcpy(&v, b.bytes + at, 4);
    return v;
}

// A link stream the plug-in would trip on. The probe keeps its own check:
// it is built without the standard library that the project's uses.
bool torn(const stream_bytes& b) {
    switch (b.id) {
    case 0x40000010: return b.size % 4 != 0;
    case 0x40000011:
    case 0x40000012: return b.size != 4;
    case 0x40000013: return b.size < 28 || int_at(b, 24) != b.size - 28;
    case 0x40000014: return b.size != 4 && b.size != 8;
    default: return false;
    }
}

const char* torn_stream(probe_host& h) {
    for (probe_shape* s = h.root.first; s; s = s->next)
        for (int i = 0; i < s->stream_count; ++i)
            if (torn(s->streams[i])) return s->label;
    return nullptr;
}

struct sweep_scenario {
    const char* name;
    void (*act)(probe_host&, attribute_interface&);
};

const sweep_scenario sweep_scenarios[] = {
    {"value change", [](probe_host& h, attribute_interface& a) {
         part* parts[] = {&h.parent};
         a.current_joint_value_changed(0, h, 1, parts, 0);
     }},
    {"time change", [](probe_host& h, attribute_interface& a) {
         part* parts[] = {&h.parent, &h.child};
         h.now = 5;
         a.sequence_changed(0, 5.0f, h, 2, parts, 0);
     }},
    {"child dialog cancelled", [](probe_host& h, attribute_interface& a) { a.ask_shape(h.child, 0); }},
    // Abandoned and baked on every frame: the update and edit brackets, the
    // bake switch, key points, the child's streams and marks removed.
    {"abandon and bake", [](probe_host& h, attribute_interface& a) {
         dialog_ok = answer_yes = true;
         abandon_choice = 2;
         a.ask_shape(h.child, 0);
     }},
    {"copies", [](probe_host& h, attribute_interface& a) {
         shape* copies[] = {h.copy(h.parent, 11), h.copy(h.child, 21)};
         a.shapes_copied(0, h, 2, copies, 0, 0);
     }},
};

struct sweep_mode {
    const char* name;
    failure how;
    bool from_then_on;
    bool release;
    unsigned long code;
};

struct point_result {
    bool injected = false;
    const char* trouble = nullptr;
};

void reset_run() {
    held = line_count = boxes = error_lines = 0;
    update_depth = edit_depth = 0;
    dialog_ok = answer_yes = false;
    abandon_choice = 0;
    calls_seen = releases_seen = failures_made = 0;
    host_exceptions_alive = 0;
}

// One run of the scenario on a fresh host with plan p; what it left wrong.
point_result run_point(const sweep_scenario& sc, const fault_plan& p) {
    reset_run();
    probe_host& h = *new probe_host;  // too large for a stack without __chkstk
    the_host = &h;
    build_scene(h);
    h.parent_motion.v = 3;
    auto* a = create<attribute_interface>(attribute_iid);
    point_result r;
    if (!a) {
        r.trouble = "create_interface stored nothing";
        return r;
    }
    plan = p;
    sc.act(h, *a);
    plan.at = 0;  // counted on, failing no more
    r.injected = failures_made > 0;
    const bool single = p.how != by_error && !p.from_then_on && !p.release;
    const bool line_lost = failed("host::print_message") || failed("stream::print_message");
    if (a->release() != 0) r.trouble = "the component is not released to 0";
    else if (held != 0) r.trouble = "references left held";
    else if (host_exceptions_alive != 0) r.trouble = "a host exception never destroyed";
    else if (update_depth != 0 && !failed("host::end_update")) r.trouble = "update bracket left open";
    else if (edit_depth != 0 && !failed("motion::end_edit")) r.trouble = "edit bracket left open";
    else if (!h.bake_switch && !failed("host::set_bake_switch") && !(p.how == by_error && failed("host::get_bake_switch")))
        r.trouble = "bake switch left off";
    // A stream stays torn when the host failed to rewrite and to delete it.
    else if (const char* s = torn_stream(h); s && !failed("shape::delete_stream")) r.trouble = s;  // by the shape's name
    else if (!p.at && error_lines != 0) r.trouble = "the clean run reports an error";
    else if (single && r.injected && error_lines == 0 && !line_lost) r.trouble = "no line reported the failure";
    plan = fault_plan{};
    return r;
}

// Every point of every scenario in the modes given; one line per
// scenario, each point that left the host unclean named.
void sweep_case(const sweep_mode* modes, int mode_count) {
    for (int m = 0; m < mode_count; ++m) {
        const sweep_mode& mode = modes[m];
        int total = 0;
        for (const sweep_scenario& sc : sweep_scenarios) {
            const point_result clean = run_point(sc, fault_plan{});
            const int points = mode.release ? releases_seen : calls_seen;
            static const char* clean_ops[max_calls];
            memcpy(clean_ops, call_ops, sizeof call_ops);
            char what[200];
            sprintf(what, "%s, clean run: %d host calls, %d releases", sc.name, calls_seen, releases_seen);
            check(!clean.trouble && points > 0, what);
            int injected = 0, unclean = 0;
            for (int n = 1; n <= points; ++n) {
                const fault_plan p{nullptr, n, mode.how, mode.from_then_on, mode.release, mode.code};
                const point_result r = run_point(sc, p);
                injected += r.injected;
                if (!r.trouble) continue;
                if (++unclean <= 5)
                    printf("FAIL %s, %s %d (%s) %s: %s\n", sc.name, mode.release ? "release" : "host call", n,
                           mode.release || n > max_calls ? "" : clean_ops[n - 1], mode.name, r.trouble);
            }
            if (unclean > 0) failures += unclean;
            printf("%s %s, %s: %d points, %d injected, %d unclean\n", unclean ? "FAIL" : "PASS", sc.name, mode.name,
                   points, injected, unclean);
            fflush(nullptr);
            total += injected;
        }
        printf("     %s: %d failure points in all\n", mode.name, total);
    }
}

struct probe_case {
    const char* name;
    void (*run)();
};

const probe_case cases[] = {
    {"exports", exports_case},
    {"refusal-unknown-identifier", [] { refusal_case(false); }},
    {"refusal-outer-object", [] { refusal_case(true); }},
    {"attribute-component", attribute_answers_case},
    {"preferences-component", preferences_case},
    {"value-change", [] { scene_case("value", nullptr, none, nullptr); }},
    {"time-change", [] { scene_case("time", nullptr, none, nullptr); }},
    {"ask-shape", [] { scene_case("ask", nullptr, none, nullptr); }},
    // The child list's read fails before any child is computed.
    {"value-change-read-throws",
     [] {
         scene_case("value", "stream::read_int32", by_throw,
                    "Error occurred in current_joint_value_changed() of Tendrel !");
     }},
    {"value-change-name-throws",
     [] { scene_case("value", "shape::name", by_throw, "Error occurred in calc_joint_value() of Tendrel."); }},
    {"value-change-name-rethrown",
     [] { scene_case("value", "shape::name", by_rethrow, "Error occurred in calc_joint_value() of Tendrel."); }},
    {"value-change-read-rethrown",
     [] {
         scene_case("value", "stream::read_int32", by_rethrow,
                    "Error occurred in current_joint_value_changed() of Tendrel !");
     }},
    // A shape without a name: its result line shows an empty name.
    {"value-change-name-null", [] { scene_case("value", "shape::name", by_error, " : f= 6.000000"); }},
    {"value-change-set-value-throws",
     [] { scene_case("value", "motion::set_value", by_throw, "Error occurred in calc_joint_value() of Tendrel."); }},
    // A child without a motion is skipped, silently.
    {"time-change-child-motion-fails-by-error", [] { scene_case("time", "shape::motion", by_error, nullptr, 2); }},
    {"time-change-parent-value-throws",
     [] { scene_case("time", "motion::value", by_throw, "Error occurred in sequence_changed() of Tendrel !"); }},
    // A child whose record cannot be opened is skipped, silently. The first
    // record asked for is the listed parent's (is it driven by the time?).
    {"time-change-child-record-fails-by-error",
     [] { scene_case("time", "shape::open_stream(child_record)", by_error, nullptr, 2); }},
    {"ask-shape-dialog-fails-by-error",
     [] { scene_case("ask", "host::create_dialog", by_error, "Error occurred in show_child_dialog() of Tendrel."); }},
    {"ask-shape-dialog-throws",
     [] { scene_case("ask", "host::create_dialog", by_throw, "Error occurred in show_child_dialog() of Tendrel."); }},
    {"sweep-throwing", [] {
         const sweep_mode m[] = {{"throwing", by_throw, false, false, 0}};
         sweep_case(m, 1);
     }},
    {"sweep-rethrowing", [] {
         const sweep_mode m[] = {{"rethrowing", by_rethrow, false, false, 0}};
         sweep_case(m, 1);
     }},
    {"sweep-system-exceptions", [] {
         const sweep_mode m[] = {{"raising 0xE0000001", by_raise, false, false, 0xE0000001},
                                 {"raising 0xC0000094", by_raise, false, false, 0xC0000094},
                                 {"raising 0xC0000005", by_raise, false, false, 0xC0000005}};
         sweep_case(m, 3);
     }},
    {"sweep-access-violation", [] {
         const sweep_mode m[] = {{"faulting on address 0", by_access_violation, false, false, 0}};
         sweep_case(m, 1);
     }},
    {"sweep-failing-from-then-on", [] {
         const sweep_mode m[] = {{"failing from then on", by_throw, true, false, 0}};
         sweep_case(m, 1);
     }},
    {"sweep-null-or-false", [] {
         const sweep_mode m[] = {{"answering null or false", by_error, false, false, 0}};
         sweep_case(m, 1);
     }},
    {"sweep-failing-releases", [] {
         const sweep_mode m[] = {{"release throwing", by_throw, false, true, 0}};
         sweep_case(m, 1);
     }},
};

const char* last_word(const char* s) {
    const char* start = s;
    bool quoted = false;
    for (const char* p = s; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (*p == ' ' && !quoted && p[1]) start = p + 1;
    }
    return start;
}

} // namespace

int main() {
    const char* name = last_word(GetCommandLineA());
    if (strcmp(name, "list") == 0 || name == GetCommandLineA()) {
        for (const probe_case& c : cases) printf("%s\n", c.name);
        return 0;
    }
    if (!load("Tendrel.dll")) {
        printf("FAIL cannot load Tendrel.dll with its six exports\n");
        return 1;
    }
    for (const probe_case& c : cases) {
        if (strcmp(c.name, name) != 0) continue;
        c.run();
        return failures == 0 ? 0 : 1;
    }
    printf("FAIL no case %s\n", name);
    return 1;
}
