#pragma once
// The simulated host: an in-memory scene that implements every host
// operation the plug-in calls, records what the plug-in shows, answers its
// questions from a script, and checks every contract the plug-in can break.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/dialog.h"
#include "host/error.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/shape.h"
#include "host/stream.h"
#include "host/time_settings.h"
#include "host/updater.h"
#include "simhost/foreign_exceptions.h"

namespace tendrel::sim {

// What the simulated host reports when nothing else is set: the scene
// reader's defaults for a file that names none.
namespace host_defaults {
constexpr int version = 40000;
constexpr int rate = 30;  // frames per second
constexpr int frames = 30;
} // namespace host_defaults

// What a failing host operation throws natively (fault injection, reads
// past the end); the Windows build raises the host's own form instead
// (simhost/foreign_exceptions.h).
struct host_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a caller of a host operation sees when the operation fails: the
// failure itself natively; in the Windows build, the boundary's guard ends
// the host's exception and throws its own.
#if TENDREL_MS_BOUNDARY
using failure_seen = tendrel::host_call_failure;
#else
using failure_seen = host_failure;
#endif

// The operations whose answer may be null (a pointer or a text) or false,
// as host/ states them: a null-answer fault makes them answer so.
bool may_answer_null(const std::string& operation);

struct key_point {
    float time;
    float value;
    bool operator==(const key_point&) const = default;
};

// A joint's motion data (the scene's copy; handles read and write it).
struct motion_data {
    float value = 0, min = -180, max = 180;
    std::vector<key_point> keys;
    float first_point[3] = {0, 0, 0};
    float second_point[3] = {0, 0, 0};
    int edit_depth = 0;     // begin_edit minus end_edit
    int prepared_a = 0, prepared_b = 0;
};

class scene;

// A shape of the tree. Every shape object is also a part; shapes that are
// not of type 2 answer kind 0. Shapes are never freed before the scene: a
// deleted shape leaves the tree and its streams leave the index, but the
// object stays valid (a host with undo does the same). children_end()
// answers a marker that is no shape of the tree: any operation on it is a
// problem. A stream handle whose stream is deleted or created anew keeps
// the bytes it had; its writes no longer reach the shape.
class sim_shape final : public tendrel::part {
public:
    // In a part, "part" names the class; this is the operation.
    using tendrel::shape::part;
    // --- host operations (see host/shape.h) ---
    tendrel::host* do_host() override;
    int do_type() override;
    tendrel::part* do_part() override;
    int32_t do_number() override;
    const char* do_name() override;
    void do_set_name(const char* text) override;
    tendrel::shape* do_first_child() override;
    tendrel::shape* do_children_end() override;
    tendrel::shape* do_next_sibling() override;
    tendrel::stream* do_open_stream(uint32_t id) override;
    tendrel::stream* do_create_stream(uint32_t id, int32_t owner) override;
    void do_delete_stream(uint32_t id) override;
    tendrel::motion* do_motion() override;
    void do_global_matrix(float out[16]) override;
    void do_local_matrix(float out[16]) override;
    void* do_destroy(unsigned flags) override;
    int do_kind() override;
    void do_transformation(float out[16]) override;

    // --- direct access for tests and tools (no call counting, no checks) ---
    int32_t num = 0;
    std::string label;                   // the name, code page 932 bytes
    int shape_type = 2;
    int part_kind = 2;
    std::optional<motion_data> joint;    // nullopt: no motion
    float global[16], local[16], transform[16];  // identity by default
    bool deleted = false;
    sim_shape* parent_node = nullptr;
    std::vector<sim_shape*> children;

    // Stream bytes by id (absent: no stream). Writes through these helpers
    // keep the tag index up to date; do not edit the map directly.
    const std::map<uint32_t, std::vector<uint8_t>>& streams() const { return streams_; }
    bool has_stream(uint32_t id) const { return stream_bytes(id) != nullptr; }
    const std::vector<uint8_t>* stream_bytes(uint32_t id) const;
    int32_t stream_owner(uint32_t id) const;  // 0 without the stream
    void put_stream(uint32_t id, std::vector<uint8_t> bytes, int32_t owner = 0);
    void remove_stream(uint32_t id);
    // Little-endian int32 values of a stream (size / 4 of them).
    std::vector<int32_t> stream_ints(uint32_t id) const;
    std::string name_utf8() const;

private:
    friend class scene;
    friend class sim_stream;
    friend class sim_motion;
    friend class sim_dialog;
    explicit sim_shape(scene& owner);
    // Counts the call and refuses operations on the children_end marker.
    void enter(const char* what);
    [[noreturn]] void refuse(const char* what);
    std::vector<uint8_t>& set_stream(uint32_t id, std::vector<uint8_t> bytes, int32_t owner);
    void erase_stream(uint32_t id);
    void append(std::vector<uint8_t>& bytes, uint32_t id, const void* data, size_t n);
    void detach_handles(uint32_t id);
    scene& scene_;
    bool end_marker_ = false;  // what children_end answers: no shape of the tree
    uint64_t sequence_ = 0;  // creation order; the tag index prefers older shapes
    size_t sibling_index_ = 0;  // position in parent_node->children
    std::map<uint32_t, std::vector<uint8_t>> streams_;
    // The first streams' bytes by id, held in this object beside the map, so
    // that finding a stream reads one cache line instead of walking the
    // map's nodes; streams beyond these are found in the map.
    static constexpr int inline_streams = 6;
    std::pair<uint32_t, std::vector<uint8_t>*> stream_slots_[inline_streams];
    uint8_t stream_slot_count_ = 0;
    bool streams_beyond_slots_ = false;
    std::vector<uint8_t>* find_bytes(uint32_t id) const;
    // Asks for the lines that the operations on a shape read to be fetched
    // at once, instead of one after the other as the calls come.
    void fetch_soon() const;
    std::vector<std::pair<uint32_t, int32_t>> owners_;  // a few: searched in place
    // Open stream handles reading this shape's streams; detached (given their
    // own copy) when the stream is deleted or created anew.
    std::vector<std::pair<uint32_t, void*>> attached_;
};

// A value for a dialog item: check box (bool), selector (int), text field (string, UTF-8).
using item_value = std::variant<bool, int, std::string>;

// One scripted answer: a question's OK/Cancel, or a dialog's. Answers are
// taken in order: message_box with ask takes one (it must be a question
// answer), dialog::run takes one (it must be a dialog answer); OK-only boxes
// take none. A missing or mismatched answer is a problem and answers Cancel.
// A dialog item reads as the answer's value, else what the plug-in set,
// else (preferences dialog) the kept value, else false / 0 / "".
struct answer {
    enum kind_t { question, dialog } kind = question;
    bool ok = true;
    std::map<int, item_value> items;  // dialog only: item values by index
};

struct shown_item {
    int kind;
    std::string label;                   // UTF-8
    std::optional<item_value> set_value; // what the plug-in set (text UTF-8)
};

struct shown_dialog {
    int32_t id = 0;
    std::string title;                   // UTF-8
    std::vector<shown_item> items;
    bool ran = false;
    bool ok = false;
};

// One event the user saw, in order.
struct event {
    enum kind_t { message, notice, question, dialog, activated } kind;
    std::string text;   // UTF-8: the line, the box text, the dialog title, the active shape's name
    bool ok = false;    // question/dialog: the answer given
    int dialog_index = -1;  // into scene::dialogs
};

// The host application with one scene.
class scene final : public tendrel::host {
public:
    scene();
    ~scene();
    scene(const scene&) = delete;
    scene& operator=(const scene&) = delete;

    // --- building ---
    sim_shape& root();
    // A part (type 2) of the given kind with a motion (min -180, max 180)
    // when the kind is a joint kind (not 0, 1, 100), under parent (or the root).
    sim_shape& add_joint(const std::string& name_utf8, int32_t number, int kind = 2, sim_shape* parent = nullptr);
    // number 0: next_number(). A number a live shape holds throws std::invalid_argument.
    sim_shape& add_shape(const std::string& name_utf8, int32_t number, int type, int kind, bool with_motion,
                         sim_shape* parent = nullptr);
    sim_shape* by_number(int32_t number);  // live shapes only
    // Leaves the tree with everything below it.
    void remove(sim_shape& s);
    // Deep copies (streams, names, motions, matrices) with new numbers, each
    // placed as the last sibling of its original. Returns the top copies in order.
    std::vector<sim_shape*> copy(const std::vector<sim_shape*>& originals);
    int32_t next_number();  // a number no shape has had yet
    // Every live shape in tree order (root excluded).
    std::vector<sim_shape*> all_shapes();
    // Parts with a motion, in tree order.
    std::vector<sim_shape*> all_joints();

    // --- host settings (direct access) ---
    int host_version = host_defaults::version;
    bool japanese = false;
    int frame_rate = host_defaults::rate;
    float time_scale = 1.0f;
    int frames = host_defaults::frames;
    // set_current_time moves every joint with key points to the value its
    // keys give at that time (linear between keys, held beyond the ends).
    float now = 0;
    bool bake_switch = true;
    bool offers_updater = true;
    // Values the host keeps for the preferences dialog (id 0x40000011).
    std::optional<std::map<int, bool>> kept_preferences;

    // --- what the user saw ---
    std::vector<event> events;
    // Every dialog created, in order, as built so far; `ran` tells whether
    // the user saw it. Message boxes are events only.
    std::vector<shown_dialog> dialogs;
    std::vector<std::string> messages() const;  // message-window lines, UTF-8
    int32_t active_number = 0;                  // set by activate_shape

    // --- scripted answers ---
    void answer_question(bool ok);
    void answer_dialog(bool ok, std::map<int, item_value> items = {});
    size_t answers_left() const { return answers_.size(); }

    // --- counters ---
    int update_depth = 0;
    int begin_updates = 0, end_updates = 0, redraws = 0, updater_calls = 0;
    int set_time_calls = 0;
    long host_calls = 0;  // every host operation but add_ref/release

    // --- fault injection: host call number n (1-based) throws host_failure ---
    long fail_at = 0;
    // With fail_at: every call from fail_at up to fail_until fails (a host
    // that keeps failing); 0 or less than fail_at: only call fail_at.
    long fail_until = 0;
    // Whether host call number n fails, by fail_at and fail_until.
    bool fails(long n) const { return fail_at != 0 && (n == fail_at || (n > fail_at && n <= fail_until)); }
    // Host call number null_at (1-based) answers null or false instead of
    // its answer, where its operation may (may_answer_null).
    long null_at = 0;
    // Release number release_fail_at (1-based, releases are counted apart
    // from host calls) gives the reference back, then fails.
    long release_fail_at = 0;
    long releases = 0;
    bool injected = false;  // a fault was injected
    // Told of every counted call before it runs or fails: its number and
    // the operation ("stream::write_int32"). For drivers that map a failure
    // point to what failed there.
    std::function<void(long number, const char* what)> on_call;

    // --- contract checks ---
    // Outstanding references, open brackets, questions without answers,
    // answers left over, releases of objects not held. Empty when clean.
    std::vector<std::string> problems() const;
    // Records a broken contract (also used by the plug-in loader).
    void problem(std::string what);
    // Scripted dialog answers that do not fit their item (no such item, a
    // value of the wrong type, a choice out of range): also problems, and
    // counted, since they are the script's fault and not the plug-in's.
    long unfit_answers = 0;
    long outstanding_references() const;

    // --- tendrel::host ---
    tendrel::shape* do_find_shape_by_stream(uint32_t id, int length, const void* key) override;
    void do_to_stream_order(int length, void* value) override;
    tendrel::shape* do_root_shape() override;
    float do_current_time() override;
    void do_set_current_time(float frame) override;
    int do_frame_count() override;
    int do_rate() override;
    tendrel::time_settings* do_time_settings() override;
    void do_begin_update() override;
    void do_end_update() override;
    void do_redraw() override;
    bool do_get_bake_switch() override;
    void do_set_bake_switch(bool on) override;
    tendrel::updater* do_updater() override;
    int do_version() override;
    void do_activate_shape(int32_t number) override;
    tendrel::dialog* do_create_dialog(int32_t id) override;
    bool do_is_japanese() override;
    void do_print_message(const char* text) override;
    bool do_message_box(const char* text, bool ask) override;
    int32_t do_add_ref() override;
    int32_t do_release() override;
    void* do_destroy(unsigned flags) override;

    // The answer of the call just counted, or null / false when null_at
    // names it.
    template <class T>
    T maybe_null(T value) {
        if (null_at == 0 || host_calls != null_at) [[likely]]
            return value;
        injected = true;
        return T{};
    }
    // Counts one release, which fails when release_fail_at names it.
    void released() {
        if (++releases == release_fail_at) [[unlikely]] {
            injected = true;
            fail("injected failure of release");
        }
    }

    // Counts one host call and throws when it is the injected one.
    void call(const char* what) {
        ++host_calls;
        if (on_call || fail_at != 0) hooked_call(what);
    }

    // Implementation details shared with the handle classes.
    struct impl;
    std::unique_ptr<impl> d;

private:
    // The rest of call() when a hook or a failure is set.
    void hooked_call(const char* what);
    std::deque<answer> answers_;
    std::vector<std::string> problems_;
    friend class sim_shape;
    friend class sim_stream;
    friend class sim_motion;
    friend class sim_dialog;
    bool show_box(const char* text, bool ask);
    void show_message(const char* text);
};

// These shapes and everything below them, each before its children.
std::vector<sim_shape*> in_tree_order(const std::vector<sim_shape*>& tops);

// Code page 932 <-> UTF-8 (the host's texts are code page 932).
std::string to_utf8(const std::string& cp932);
std::string to_cp932(const std::string& utf8);

// Little-endian int32 values, for building stream bytes in tests (the link
// streams' own layout is links/codec.h's).
std::vector<uint8_t> ints_bytes(std::initializer_list<int32_t> values);
std::vector<uint8_t> parse_hex(const std::string& text);  // blanks allowed
std::string to_hex(const std::vector<uint8_t>& bytes);

} // namespace tendrel::sim
