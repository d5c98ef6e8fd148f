// Motion handles: a joint's angles and limits as the plug-in reads and edits them.
#include "simhost/handles.h"

namespace tendrel::sim {

// Each call looks up the joint's motion_data again through shape_, and no angle or limit is copied
// into the handle, so an edit through one handle shows at once in another on the same shape. The
// what text names the operation to enter and to the problem messages.
class sim_motion final : public tracked_as<tendrel::motion> {
public:
    static constexpr uint8_t kind = 1;
    sim_motion(scene& sc, sim_shape& s) : tracked_as(sc, kind), shape_(&s) {}
    // The handle starts over with one reference. Besides what the base keeps, shape_ is its only
    // state, so no edit depth or key index can carry over from the previous shape.
    void reuse(sim_shape& s) {
        refs = 1;
        shape_ = &s;
    }
    std::string describe() const override {
        return "motion of " + quoted(shape_->label) + " (number " + std::to_string(shape_->num) + ")";
    }

    float do_value() override { return data("motion::value").value; }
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
        // The index is checked before the erase, since erasing outside the vector is undefined.
        // Later key points move down by one index.
        auto& m = data("motion::delete_key_point");
        check_index(m, "motion::delete_key_point", index);
        m.keys.erase(m.keys.begin() + index);
    }
    void do_create_key_point(float frame) override {
        auto& m = data("motion::create_key_point");
        // The keys must stay sorted by time for this search, and inserting at the place found
        // keeps them so. With keys at 0, 10 and 20, frame 15 stops at 20 and goes in before it;
        // frame 10 stops at 10 and only replaces its value.
        auto it = std::lower_bound(m.keys.begin(), m.keys.end(), frame,
                                   [](const key_point& k, float t) { return k.time < t; });
        if (it != m.keys.end() && it->time == frame)
            it->value = m.value;
        else
            m.keys.insert(it, key_point{frame, m.value});
    }
    float do_current_time() override {
        // Called for its checks alone: the time belongs to the scene, but asking through a handle
        // whose joint is gone must still fail.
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
        auto& m = data("motion::end_edit");
        // An unmatched end is reported and leaves the depth at 0; unlike a bad index it does not
        // end the call through fail.
        if (m.edit_depth <= 0)
            sc.problem("end_edit without begin_edit on " + describe());
        else
            --m.edit_depth;
    }
    void do_prepare_a() override { ++data("motion::prepare_a").prepared_a; }
    void do_prepare_b() override { ++data("motion::prepare_b").prepared_b; }

private:
    // The joint is tested on every call because a handle may outlast it. The reference returned is
    // therefore for use within the one operation.
    motion_data& data(const char* what) {
        enter(what);
        if (!shape_->joint) [[unlikely]]
            gone(what);
        return *shape_->joint;
    }
    // Kept out of line so that data stays small on its usual path. describe needs only the shape's
    // label and number, so it still works without a joint.
    [[noreturn, gnu::cold, gnu::noinline]] void gone(const char* what) {
        sc.problem(std::string(what) + " on " + describe() + ", which no longer exists");
        fail("motion gone");
    }
    void check_index(motion_data& m, const char* what, int index) {
        // With 3 key points, 0 to 2 pass, while -1 and 3 are reported.
        if (index < 0 || size_t(index) >= m.keys.size()) {
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") out of range on " + describe() + " with " +
                       std::to_string(m.keys.size()) + " key points");
            fail("key point index out of range");
        }
    }
    key_point& key(const char* what, int index) {
        auto& m = data(what);
        check_index(m, what, index);
        return m.keys[size_t(index)];
    }

    // Not owned: the shape must outlive the handle's use. It is a pointer so that reuse can change
    // it.
    sim_shape* shape_;
};

tendrel::motion* sim_shape::do_motion() {
    enter("shape::motion");
    // The joint is tested first, so maybe_null is asked only where a motion could be handed out.
    // Callers must expect null in either case.
    if (!joint || !scene_.maybe_null(true)) return nullptr;
    return scene_.d->hand_out<sim_motion>(scene_, *this);
}

} // namespace tendrel::sim
