#include "evaluation/bake.h"

#include <vector>

#include "evaluation/propagation.h"
#include "evaluation/walk.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/records.h"
#include "host/error.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

// Frames between two progress lines.
constexpr int progress_interval = 51;

bool has_key_point_at(shape& s, float t) {
    ref<motion> m(s.motion());
    if (!m) return false;
    const int n = m->key_point_count();
    for (int i = 0; i < n; ++i)
        if (m->key_point_time(i) == t) return true;
    return false;
}

// The chain above s recomputed, parents first; without result lines when
// told (the dragging argument of calc_joint_value only silences them).
void walk_chain(shape& s, host& h, bool& found, float t, bool result_lines) {
    // Parents before the child that uses them, depth first. Iterative, and a
    // joint already on the path is not entered again, so that links forming
    // a loop end; the same parent in two slots is still walked twice.
    struct node {
        shape* joint;
        int32_t parents[slot_count];
        int next;
    };
    std::vector<node> stack;
    path_members path;

    auto enter = [&](shape& joint) {
        if (!found && has_key_point_at(joint, t)) found = true;
        ref<stream> record = open_link_stream(joint, child_record_id);
        if (!record) return;  // a plain parent
        if (!(read_record_flags(*record) & flag_active)) return;
        node n{&joint, {}, 0};
        read_record_parents(*record, n.parents);
        stack.push_back(n);
        path.push(&joint);
    };

    enter(s);
    while (!stack.empty()) {
        node& top = stack.back();
        if (top.next == slot_count) {
            shape* joint = top.joint;
            path.pop();
            stack.pop_back();
            calc_joint_value(*joint, h, !result_lines);
            continue;
        }
        // Unconverted, as Bake's walk has always looked parents up.
        const stream_order_id id = stream_order_id::as_held(top.parents[top.next++]);
        shape* parent = find_by_tag(h, parent_tag_id, id);
        if (!parent || path.contains(parent)) continue;
        enter(*parent);  // `top` is not used after this
    }
}

// Once the time is back, the chain is computed once more at that time, so
// that it shows that time rather than the last frame baked. Result lines
// belong to the frames and are not printed again; failures are.
void show_restored_time(shape& child, host& h, float t) {
    bool unused = true;
    walk_chain(child, h, unused, t, false);
}

// One frame of Bake: the key-point test and the recomputation of the
// chain above s.
void evaluate_chain(shape& s, host& h, bool& found, float t) { walk_chain(s, h, found, t, true); }

// Bake's changes to the host, each made through here so that it is put
// back should anything fail on the way: the user back where they were, the
// motion's edit closed, whatever frame or call the failure stopped at. A
// change counts as made once its call has returned, except the time, which
// is put back also when moving it failed.
class bake_changes {
public:
    bake_changes(host& h, shape& child) : h_(h), child_(child) {}

    void begin_update() {
        h_.begin_update();
        updating_ = true;
    }
    void end_update() {
        h_.end_update();
        updating_ = false;
    }
    void turn_off_switch() {
        saved_switch_ = h_.get_bake_switch();
        switch_saved_ = true;
        h_.set_bake_switch(false);
    }
    void restore_switch() {
        h_.set_bake_switch(saved_switch_);
        switch_saved_ = false;
    }
    void begin_edit(motion& m) {
        m.begin_edit();
        editing_ = true;
    }
    void end_edit(motion& m) {
        m.end_edit();
        editing_ = false;
    }
    float save_time() {
        saved_time_ = h_.current_time();
        return saved_time_;
    }
    void move_time(float t) {
        time_moved_ = true;
        h_.set_current_time(t);
    }
    void restore_time() {
        h_.set_current_time(saved_time_);
        time_moved_ = false;
    }

    // Called in the handler, after the failure line; m is Bake's motion.
    void abandon(ref<motion>& m) noexcept {
        if (time_moved_) {
            try {
                h_.set_current_time(saved_time_);
                show_restored_time(child_, h_, saved_time_);
            } catch (...) {}
        }
        if (editing_) {
            try { m->end_edit(); } catch (...) {}
        }
        m.reset();
        if (updating_) {
            try { h_.end_update(); } catch (...) {}
        }
        if (switch_saved_) {
            try { h_.set_bake_switch(saved_switch_); } catch (...) {}
        }
    }

private:
    host& h_;
    shape& child_;
    bool updating_ = false;
    bool switch_saved_ = false;
    bool saved_switch_ = false;
    bool editing_ = false;
    bool time_moved_ = false;
    float saved_time_ = 0.0f;
};

} // namespace

bool Bake(host& h, shape& child, bool on_parent_key_frames) {
    bake_changes changes(h, child);
    ref<motion> m;

    try {
        changes.begin_update();
        changes.turn_off_switch();

        m = ref<motion>(child.motion());
        if (!m) throw error();
        changes.begin_edit(*m);
        m->prepare_a();
        m->prepare_b();

        const float saved_time = changes.save_time();
        const int n = h.frame_count();
        int counter = 0;
        for (int j = 0; j < n; ++j) {
            const float t = static_cast<float>(j);
            // When every frame gets its key point the key-point test decides
            // nothing; starting the frame as found skips it. It reads every
            // key point of the chain, and the child gains one a frame, so it
            // alone would make the bake quadratic in the number of frames.
            bool found = !on_parent_key_frames;
            changes.move_time(t);
            evaluate_chain(child, h, found, t);
            if (!on_parent_key_frames || found) m->create_key_point(t);
            if (counter >= progress_interval) {
                h.print_message(in_language(h, texts::bake_progress));
                counter = 0;
            }
            ++counter;
        }

        changes.restore_time();
        if (n > 0) show_restored_time(child, h, saved_time);
        changes.end_edit(*m);
        m.reset();
        changes.end_update();
        changes.restore_switch();
        return true;
    } catch (...) {
        report_failure(h, "Error occurred in Bake() on Tendrel.");
        changes.abandon(m);
        return false;
    }
}

} // namespace tendrel
