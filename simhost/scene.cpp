// The scene: its shapes, the tag search, time, messages and the updater and time settings handles.
#include "simhost/handles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "common/kinds.h"

namespace tendrel::sim {

// Given out by scene::do_updater through hand_out. While refs is above 0, scene::problems lists
// the handle as still held under the text of describe(); reuse() sets the count back to a single
// reference.
class sim_updater final : public tracked_as<tendrel::updater> {
public:
    static constexpr uint8_t kind = 3;
    explicit sim_updater(scene& sc) : tracked_as(sc, kind) {}
    void reuse() { refs = 1; }
    std::string describe() const override { return "updater"; }
    void do_update() override {
        enter("updater::update");
        ++sc.updater_calls;
    }
};

class sim_time_settings final : public tracked_as<tendrel::time_settings> {
public:
    static constexpr uint8_t kind = 4;
    explicit sim_time_settings(scene& sc) : tracked_as(sc, kind) {}
    void reuse() { refs = 1; }
    std::string describe() const override { return "time settings"; }
    // Reads the scene's value at each call, so a scale changed after the handle was given out is
    // still seen.
    float do_scale() override {
        enter("time_settings::scale");
        return sc.time_scale;
    }
};

// The root is the first entry in shapes but is not entered in numbers. The end marker stays
// outside shapes, so walks over them never meet it, and being marked deleted it is refused as a
// parent and by copy.
scene::scene() : d(std::make_unique<impl>()) {
    d->shapes.push_back(std::unique_ptr<sim_shape>(new sim_shape(*this)));
    d->root = d->shapes.back().get();
    d->root->label = "root";
    d->root->shape_type = 0;
    d->root->part_kind = 0;
    d->end_marker.reset(new sim_shape(*this));
    d->end_marker->deleted = true;
    d->end_marker->end_marker_ = true;
}

// Defined here, where impl is a complete type, as the unique_ptr holding it needs for its
// deletion.
scene::~scene() = default;

sim_shape& scene::root() { return *d->root; }

sim_shape& scene::add_joint(const std::string& name_utf8, int32_t number, int kind, sim_shape* parent) {
    // The kind alone decides whether the part gets a motion: kinds that is_non_joint accepts have
    // none.
    return add_shape(name_utf8, number, shape_type_part, kind, !is_non_joint(kind), parent);
}

// Number 0 asks for the next free one, and a null parent means the root. Both checks throw before
// a shape is stored, so a refused call adds nothing to the tree.
sim_shape& scene::add_shape(const std::string& name_utf8, int32_t number, int type, int kind, bool with_motion,
                            sim_shape* parent) {
    if (number == 0) number = next_number();
    if (d->numbers.count(number)) throw std::invalid_argument("number " + std::to_string(number) + " is taken");
    if (parent && parent->deleted) throw std::invalid_argument("parent is not in the scene");
    d->shapes.push_back(std::unique_ptr<sim_shape>(new sim_shape(*this)));
    sim_shape& s = *d->shapes.back();
    s.num = number;
    // Labels are kept in code page 932 while callers pass UTF-8.
    s.label = to_cp932(name_utf8);
    s.shape_type = type;
    s.part_kind = kind;
    if (with_motion) s.joint.emplace();
    sim_shape& p = parent ? *parent : *d->root;
    s.parent_node = &p;
    // Taken before the push, so it equals the shape's position in its parent's children; remove()
    // keeps this true for the siblings that stay.
    s.sibling_index_ = p.children.size();
    p.children.push_back(&s);
    d->numbers[number] = &s;
    // An explicit number raises the mark too: after highest 20, adding number 50 makes the next
    // automatic one 51.
    d->highest_number = std::max(d->highest_number, number);
    return s;
}

sim_shape* scene::by_number(int32_t number) {
    auto it = d->numbers.find(number);
    return it == d->numbers.end() ? nullptr : it->second;
}

// Takes a shape and everything below it out of the scene. The objects stay in d->shapes, only
// marked deleted, so pointers to them held elsewhere still point at live memory. Removing a shape
// twice does nothing the second time.
void scene::remove(sim_shape& s) {
    if (&s == d->root) throw std::invalid_argument("the root cannot be removed");
    if (s.deleted) return;
    if (sim_shape* p = s.parent_node) {
        auto& sib = p->children;
        auto it = std::find(sib.begin(), sib.end(), &s);
        if (it != sib.end()) {
            it = sib.erase(it);
            // Siblings behind the gap move up by one: with children A, B, C, removing B takes C
            // from index 2 to 1.
            for (; it != sib.end(); ++it) (*it)->sibling_index_ = size_t(it - sib.begin());
        }
    }
    std::vector<sim_shape*> todo{&s};
    while (!todo.empty()) {
        sim_shape* x = todo.back();
        todo.pop_back();
        // The stream is dropped from the tag index, so that a later search does not find a deleted
        // shape; its bytes stay on the shape.
        for (auto& [id, bytes] : x->streams_) d->index_remove(*x, id);
        x->deleted = true;
        // Erased only when the entry is this shape's own. The number may then be given again
        // explicitly, but next_number does not return to it, as highest_number is not lowered.
        if (auto it = d->numbers.find(x->num); it != d->numbers.end() && it->second == x) d->numbers.erase(it);
        todo.insert(todo.end(), x->children.begin(), x->children.end());
    }
}

// Each copy goes in beside its original, under the same parent, with its whole subtree; the result
// holds one top per original, in the order given. Originals are checked one at a time, so when a
// bad one throws, copies of those before it are already in the scene.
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
        // The copy starts with no edit bracket open; an inherited depth would have no matching end
        // and problems() would report it.
        if (c.joint) c.joint->edit_depth = 0;
        std::copy(from.global, from.global + 16, c.global);
        std::copy(from.local, from.local + 16, c.local);
        std::copy(from.transform, from.transform + 16, c.transform);
        c.parent_node = &parent;
        c.sibling_index_ = parent.children.size();
        parent.children.push_back(&c);
        d->numbers[c.num] = &c;
        for (auto& [id, bytes] : from.streams_) c.set_stream(id, bytes, from.stream_owner(id));
        return c;
    };
    for (sim_shape* o : originals) {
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
            // The stack starts with the original alone, so the first shape cloned is the top of
            // the copy.
            if (!top) top = &c;
            // Taken now: the list grows when a shape is copied into itself.
            const std::vector<sim_shape*> kids = j.from->children;
            // Pushed last to first, so that the first child is popped next. Numbers thus follow
            // tree order: with highest 20, a shape with two leaf children is copied as 21, with
            // the children as 22 and 23.
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back({*k, &c});
        }
        tops.push_back(top);
    }
    return tops;
}

int32_t scene::next_number() { return ++d->highest_number; }

// Lists each top, then its subtree, before the next top: A with children B and C, then D, gives A,
// B, C, D. Both lists are stacked in reverse because work is taken from the back. A top that also
// lies below another top is listed twice.
std::vector<sim_shape*> in_tree_order(const std::vector<sim_shape*>& tops) {
    std::vector<sim_shape*> out;
    std::vector<sim_shape*> todo(tops.rbegin(), tops.rend());
    while (!todo.empty()) {
        sim_shape* s = todo.back();
        todo.pop_back();
        out.push_back(s);
        todo.insert(todo.end(), s->children.rbegin(), s->children.rend());
    }
    return out;
}

// Leaves out the root itself. Removed shapes are not reached, since remove() unlinks them from
// their parent.
std::vector<sim_shape*> scene::all_shapes() { return in_tree_order(d->root->children); }

std::vector<sim_shape*> scene::all_joints() {
    std::vector<sim_shape*> out;
    for (sim_shape* s : all_shapes())
        if (s->shape_type == shape_type_part && s->joint) out.push_back(s);
    return out;
}

// Only printed messages count; notices and questions shown in boxes are other kinds of event.
std::vector<std::string> scene::messages() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == event::message) out.push_back(e.text);
    return out;
}

// Answers for questions and dialogs share one queue, so they must be scripted in the order the
// plug-in will ask.
void scene::answer_question(bool ok) { answers_.push_back(answer{answer::question, ok, {}}); }

void scene::answer_dialog(bool ok, std::map<int, item_value> items) {
    answers_.push_back(answer{answer::dialog, ok, std::move(items)});
}

// Adds to the recorded problems whatever is still open now, without changing anything. Called
// while a session is alive, it also lists references the plug-in rightly holds, so the final check
// belongs after the session's end.
std::vector<std::string> scene::problems() const {
    std::vector<std::string> out = problems_;
    std::vector<std::string> held;
    for (const auto& t : d->handles)
        if (t->refs > 0)
            held.push_back("still held: " + t->describe() + " (" + std::to_string(t->refs) + " reference" +
                       (t->refs == 1 ? ")" : "s)"));
    // Sorted so that the report does not depend on the order in which handles were created.
    std::sort(held.begin(), held.end());
    out.insert(out.end(), held.begin(), held.end());
    if (d->host_refs > 0) out.push_back("still held: host (" + std::to_string(d->host_refs) + " references)");
    if (update_depth != 0) out.push_back("update bracket left open (depth " + std::to_string(update_depth) + ")");
    for (const auto& s : d->shapes)
        if (s->joint && s->joint->edit_depth != 0)
            out.push_back("motion edit bracket of " + quoted(s->label) + " left open (depth " +
                          std::to_string(s->joint->edit_depth) + ")");
    for (const auto& a : answers_) {
        std::string what = a.kind == answer::question ? "question answer " : "dialog answer ";
        out.push_back("scripted " + what + (a.ok ? "OK" : "Cancel") + " left unused");
    }
#if TENDREL_MS_BOUNDARY
    if (const long alive = failures_alive(); alive != 0)
        out.push_back(std::to_string(alive) + " host exception(s) raised and never destroyed");
#endif
    return out;
}

// Compares the full text that a host function passes to call(), so a name changed there must be
// changed here as well.
bool may_answer_null(const std::string& operation) {
    static const char* const answering[] = {
        "host::find_shape_by_stream", "host::updater",       "host::get_bake_switch", "host::is_japanese",
        "host::message_box",          "shape::name",         "shape::open_stream",    "shape::motion",
        "stream::is_japanese",        "stream::message_box", "dialog::run",           "dialog::get_bool",
        "dialog::get_text",           "dialog::has_values",
    };
    for (const char* a : answering)
        if (operation == a) return true;
    return false;
}

void scene::problem(std::string what) { problems_.push_back(std::move(what)); }

long scene::outstanding_references() const {
    long n = d->host_refs;
    // Counts of zero or less are passed over, so they cannot hide a reference held elsewhere.
    for (const auto& t : d->handles)
        if (t->refs > 0) n += t->refs;
    return n;
}

// The hook sees the call's number and name before fails() is asked, so it can still influence
// whether this call fails. The injected flag is set ahead of fail(), and so stays set when that
// leaves by an exception.
void scene::hooked_call(const char* what) {
    if (on_call) on_call(host_calls, what);
    if (fails(host_calls)) {
        injected = true;
        char text[64];
        std::snprintf(text, sizeof text, "injected failure of host call %ld", host_calls);
        fail(text);
    }
}

// The shape a search finds is read next.
void sim_shape::fetch_soon() const {
#if defined(__GNUC__)
    // The joint is named by its first and last byte because it may span cache lines. Prefetching
    // is only a hint and changes no result.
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

// --- tendrel::host

tendrel::shape* scene::do_find_shape_by_stream(uint32_t id, int length, const void* key) {
    call("host::find_shape_by_stream");
    // A null key is accepted with length 0, where no byte of it is read. Other bad arguments are
    // recorded and answered with null.
    if (length < 0 || (length > 0 && !key)) {
        problem("find_shape_by_stream with length " + std::to_string(length) + (key ? "" : " and no key"));
        return nullptr;
    }
    if (length == 4) {
        // The index for a stream id is built at the first search for it; later searches reuse it.
        if (!d->indexed(id)) d->start_index(id);
        sim_shape* found = d->find_oldest(id, tag_key(id, static_cast<const uint8_t*>(key)));
        // A shape found by its tag is about to be worked on.
        if (found) found->fetch_soon();
        return maybe_null(found);
    }
    // The plug-in only searches with 4-byte keys; other lengths are answered
    // by a walk over every shape, oldest first.
    for (auto& s : d->shapes) {
        if (s->deleted) continue;
        const auto* b = s->stream_bytes(id);
        // Only the first bytes have to agree: a 2-byte key 01 02 finds a stream 01 02 03. Length 0
        // takes the first live shape that has the stream at all.
        if (b && b->size() >= size_t(length) && (length == 0 || std::memcmp(b->data(), key, size_t(length)) == 0))
            return maybe_null(s.get());
    }
    return nullptr;
}

// The buffer is left as it is, so integers in streams keep the machine's byte order.
void scene::do_to_stream_order(int, void*) { call("host::to_stream_order"); }

tendrel::shape* scene::do_root_shape() {
    call("host::root_shape");
    return d->root;
}

float scene::do_current_time() {
    call("host::current_time");
    return now;
}

// call() comes before any change, so a failure thrown there leaves the time and the joint values
// as they were.
void scene::do_set_current_time(float frame) {
    call("host::set_current_time");
    ++set_time_calls;
    now = frame;
    // Joints with key points take the value their motion has at that time.
    for (auto& s : d->shapes) {
        // A joint without key points keeps the value it was last given.
        if (s->deleted || !s->joint || s->joint->keys.empty()) continue;
        auto& keys = s->joint->keys;
        // Finds the first key not earlier than the frame, which requires the keys to be sorted by
        // time. Before the first key and after the last, the nearest key's value is held.
        auto it = std::lower_bound(keys.begin(), keys.end(), frame,
                                   [](const key_point& k, float t) { return k.time < t; });
        if (it == keys.begin())
            s->joint->value = keys.front().value;
        else if (it == keys.end())
            s->joint->value = keys.back().value;
        else if (it->time == frame)
            s->joint->value = it->value;
        else {
            // Here the frame lies strictly between two keys, so prev exists and the divisor is
            // above zero. Keys of 10 at time 0 and 30 at time 10 give f = 0.5 and the value 20 at
            // frame 5.
            auto prev = it - 1;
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
    // begin_updates is a running total, while update_depth tells how many brackets are open now.
    ++begin_updates;
    ++update_depth;
}

void scene::do_end_update() {
    call("host::end_update");
    ++end_updates;
    // An end too many is recorded and the depth stays at 0, so that later pairs still balance.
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
    // The answer may be made false while bake_switch itself keeps its value.
    return maybe_null(bake_switch);
}

void scene::do_set_bake_switch(bool on) {
    call("host::set_bake_switch");
    bake_switch = on;
}

tendrel::updater* scene::do_updater() {
    call("host::updater");
    // Decided before hand_out, so a null answer leaves no handle counted as held.
    if (!offers_updater || !maybe_null(true)) return nullptr;
    return d->hand_out<sim_updater>(*this);
}

int scene::do_version() {
    call("host::version");
    return host_version;
}

void scene::do_activate_shape(int32_t number) {
    call("host::activate_shape");
    // The number is kept even when no shape has it; the event then carries an empty name.
    active_number = number;
    sim_shape* s = by_number(number);
    events.push_back(event{event::activated, s ? s->name_utf8() : std::string(), false, -1});
}


bool scene::do_is_japanese() {
    call("host::is_japanese");
    return maybe_null(japanese);
}

void scene::do_print_message(const char* text) {
    call("host::print_message");
    show_message(text);
}

bool scene::do_message_box(const char* text, bool ask) {
    call("host::message_box");
    // The box is shown first, so its event is recorded and its scripted answer used up even when
    // the plug-in is told false.
    return maybe_null(show_box(text, ask));
}

void scene::show_message(const char* text) {
    if (!text) {
        // Recorded before fail(), so the mistake stays visible even if the plug-in swallows the
        // exception.
        problem("print_message with a null text");
        fail("print_message(null)");
    }
    events.push_back(event{event::message, to_utf8(text), false, -1});
}

bool scene::show_box(const char* text, bool ask) {
    if (!text) {
        problem("message_box with a null text");
        fail("message_box(null)");
    }
    std::string shown = to_utf8(text);
    // A box that asks nothing is logged as a notice and takes no scripted answer.
    if (!ask) {
        events.push_back(event{event::notice, shown, true, -1});
        return true;
    }
    bool ok = false;
    if (answers_.empty()) {
        problem("question \"" + shown + "\" asked with no scripted answer (cancelled)");
    } else {
        answer a = std::move(answers_.front());
        // The answer is used up even when it is of the wrong kind; the question then counts as
        // cancelled and the next box gets the answer after it.
        answers_.pop_front();
        if (a.kind != answer::question)
            problem("question \"" + shown + "\" asked where a dialog answer was scripted (cancelled)");
        else
            ok = a.ok;
    }
    events.push_back(event{event::question, shown, ok, -1});
    return ok;
}

int32_t scene::do_add_ref() { return ++d->host_refs; }

// Only records the attempt: the scene belongs to whoever created it and is not freed here.
void* scene::do_destroy(unsigned) {
    problem("destroy of the host called by the plug-in");
    return this;
}

int32_t scene::do_release() {
    // A release too many leaves the count at 0 and does not reach released().
    if (d->host_refs <= 0) {
        problem("release of the host, which is not held");
        return 0;
    }
    // Lowered before released() runs, so the reference is given up even if that throws.
    const int32_t n = --d->host_refs;
    released();
    return n;
}


} // namespace tendrel::sim
