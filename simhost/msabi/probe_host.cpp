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
    if (!ok) ++failures;
}

// --- what the host saw ---------------------------------------------------

char lines[32][200];
int line_count = 0;
int boxes = 0;
int held = 0;  // references handed to the plug-in and not yet released

void record_line(const char* text) {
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

enum failure { none, by_error, by_throw, by_rethrow };
const char* failing_op = nullptr;
failure failing_how = none;
int failing_call = 1;  // the call of failing_op that fails, from 1
int calls_seen = 0;
int failures_made = 0;

// True when op is to fail by error now; throws when it is to throw.
bool fails(const char* op) {
    if (!failing_op || strcmp(op, failing_op) != 0 || ++calls_seen != failing_call) return false;
    ++failures_made;
    if (failing_how == by_throw) throw host_exception(7);
    if (failing_how == by_rethrow) {
        // A host that catches its own exception on the way and lets it go on.
        try {
            throw host_exception(8);
        } catch (const host_exception&) {
            throw;
        }
    }
    return true;
}

// --- host objects --------------------------------------------------------

class probe_host;
probe_host* the_host = nullptr;

struct stream_bytes {
    uint32_t id = 0;
    unsigned char bytes[256];
    int size = 0;
    int32_t owner = 0;
};

class probe_motion final : public motion {
public:
    float v = 0, lo = -180, hi = 180;
    int refs = 0;

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override { --held; return --refs; }
    void* do_destroy(unsigned) override { return this; }
    float do_value() override { fails("motion::value"); return v; }
    void do_set_value(float x) override {
        if (!fails("motion::set_value")) v = x;
    }
    float do_min() override { return lo; }
    float do_max() override { return hi; }
    void do_set_min(float x) override { lo = x; }
    void do_set_max(float x) override { hi = x; }
    int do_key_point_count() override { return 0; }
    float do_key_point_value(int) override { throw host_exception(2); }
    void do_set_key_point_value(int, float) override { throw host_exception(2); }
    float do_key_point_time(int) override { throw host_exception(2); }
    void do_delete_key_point(int) override { throw host_exception(2); }
    void do_create_key_point(float) override {}
    float do_current_time() override { return 0; }
    void do_first_point(float out[3]) override { out[0] = out[1] = out[2] = 0; }
    void do_second_point(float out[3]) override { out[0] = 1, out[1] = out[2] = 0; }
    void do_begin_edit() override {}
    void do_end_edit() override {}
    void do_prepare_a() override {}
    void do_prepare_b() override {}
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
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    void read(void* out, int n, const char* op) {
        if (fails(op)) throw host_exception(3);  // a read has no error answer
        // Past the end: the host throws.
        if (pos + n > data->size) throw host_exception(1);
        memcpy(out, data->bytes + pos, size_t(n));
        pos += n;
    }
    void write(const void* in, int n) {
        if (data->size + n > int(sizeof data->bytes)) throw host_exception(4);
        memcpy(data->bytes + data->size, in, size_t(n));
        data->size += n;
    }
    int32_t do_read_int32() override { int32_t v; read(&v, 4, "stream::read_int32"); return v; }
    float do_read_float() override { float v; read(&v, 4, "stream::read_float"); return v; }
    char do_read_char() override { char v; read(&v, 1, "stream::read_char"); return v; }
    void do_write_int32(int32_t v) override { write(&v, 4); }
    void do_write_float(float v) override { write(&v, 4); }
    void do_write_char(char v) override { write(&v, 1); }
    void do_write_string(const char* t) override { write(t, int(strlen(t))); }
    void do_seek(int32_t p) override { pos = p; }
    void do_skip(int32_t n) override { pos += n; }
    int32_t do_size() override { return data->size; }
    bool do_is_japanese() override { return false; }
    void do_print_message(const char* text) override { record_line(text); }
    bool do_message_box(const char*, bool) override { ++boxes; return false; }
};

class probe_shape final : public part {
public:
    int32_t num = 0;
    char label[96] = {};
    probe_motion* joint = nullptr;
    stream_bytes streams[5];
    int stream_count = 0;
    probe_shape* next = nullptr;  // sibling
    probe_shape* first = nullptr;  // child

    stream_bytes* find(uint32_t id) {
        for (int i = 0; i < stream_count; ++i)
            if (streams[i].id == id) return &streams[i];
        return nullptr;
    }
    void put(uint32_t id, const void* bytes, int size) {
        stream_bytes* s = find(id);
        if (!s) s = &streams[stream_count++];
        s->id = id;
        memcpy(s->bytes, bytes, size_t(size));
        s->size = size;
    }

protected:
    void* do_destroy(unsigned) override { return this; }
    tendrel::host* do_host() override;
    int do_type() override { return 2; }
    tendrel::part* do_part() override { return this; }
    int32_t do_number() override { return num; }
    const char* do_name() override {
        if (fails("shape::name")) return nullptr;  // a shape without a name
        return label;
    }
    void do_set_name(const char* text) override { strcpy(label, text); }
    shape* do_first_child() override { return first; }
    shape* do_children_end() override { return nullptr; }
    shape* do_next_sibling() override { return next; }
    stream* open(stream_bytes* s) {
        auto* st = new probe_stream;
        st->data = s;
        st->refs = 1;
        ++held;
        return st;
    }
    stream* do_open_stream(uint32_t id) override {
        if (fails(id == 0x40000013 ? "shape::open_stream(child_record)" : "shape::open_stream")) return nullptr;
        stream_bytes* s = find(id);
        return s ? open(s) : nullptr;
    }
    stream* do_create_stream(uint32_t id, int32_t owner) override {
        stream_bytes* s = find(id);
        if (!s) {
            s = &streams[stream_count++];
            s->id = id;
        }
        s->size = 0;
        s->owner = owner;
        return open(s);
    }
    void do_delete_stream(uint32_t id) override {
        if (stream_bytes* s = find(id)) s->id = 0;
    }
    tendrel::motion* do_motion() override {
        if (fails("shape::motion") || !joint) return nullptr;
        joint->refs++;
        ++held;
        return joint;
    }
    void do_global_matrix(float out[16]) override { identity(out); }
    void do_local_matrix(float out[16]) override { identity(out); }
    int do_kind() override { return 2; }
    void do_transformation(float out[16]) override { identity(out); }
    static void identity(float out[16]) {
        for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

class probe_dialog final : public dialog {
public:
    int refs = 0;
    bool kept = false;  // the preferences dialog: the host keeps it

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override {
        --held;
        int n = --refs;
        if (n == 0 && !kept) delete this;
        return n;
    }
    void* do_destroy(unsigned) override { return this; }
    void do_set_title(const char*) override {}
    void do_append_item(int, const char*, int) override {}
    void do_set_bool(int, bool) override {}
    void do_set_text(int, const char*) override {}
    bool do_run() override { return false; }  // the user cancels
    bool do_get_bool(int) override { return false; }
    int do_get_int(int) override { return 0; }
    const char* do_get_text(int) override { return ""; }
    bool do_has_values() override { return false; }
};

class probe_host final : public host {
public:
    probe_shape root;
    probe_shape parent, child;
    probe_motion parent_motion, child_motion;
    probe_dialog preferences;
    float now = 0;
    int refs = 0;

protected:
    int32_t do_add_ref() override { ++held; return ++refs; }
    int32_t do_release() override { --held; return --refs; }
    void* do_destroy(unsigned) override { return this; }
    bool do_is_japanese() override { return false; }
    void do_print_message(const char* text) override {
        if (fails("host::print_message")) return;
        record_line(text);
    }
    bool do_message_box(const char*, bool) override { ++boxes; return false; }
    shape* do_find_shape_by_stream(uint32_t id, int length, const void* key) override {
        probe_shape* shapes[] = {&parent, &child};
        for (probe_shape* s : shapes) {
            stream_bytes* b = s->find(id);
            if (b && b->size >= length && memcmp(b->bytes, key, size_t(length)) == 0) return s;
        }
        return nullptr;
    }
    void do_to_stream_order(int, void*) override {}
    shape* do_root_shape() override { return &root; }
    float do_current_time() override { return now; }
    void do_set_current_time(float frame) override { now = frame; }
    int do_frame_count() override { return 30; }
    int do_rate() override { return 30; }
    tendrel::time_settings* do_time_settings() override { throw host_exception(5); }
    void do_begin_update() override {}
    void do_end_update() override {}
    void do_redraw() override {}
    bool do_get_bake_switch() override { return true; }
    void do_set_bake_switch(bool) override {}
    tendrel::updater* do_updater() override { return nullptr; }
    int do_version() override { return 40000; }
    void do_activate_shape(int32_t) override {}
    dialog* do_create_dialog(int32_t id) override {
        if (fails("host::create_dialog")) return nullptr;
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
    failing_op = op;
    failing_how = how;
    failing_call = call;
    part* parts[] = {&h.parent};
    bool ran = true;
    if (strcmp(callback, "value") == 0) a->current_joint_value_changed(0, h, 1, parts, 0);
    if (strcmp(callback, "time") == 0) {
        h.now = 5;
        a->sequence_changed(0, 5.0f, h, 1, parts, 0);
    }
    if (strcmp(callback, "ask") == 0) ran = a->ask_shape(h.child, 0);
    failing_op = nullptr;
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
