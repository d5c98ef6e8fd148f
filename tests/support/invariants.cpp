#include "tests/support/invariants.h"

#include "links/check.h"

namespace invariants {

using tendrel::sim::scene;
using tendrel::sim::sim_shape;

namespace {

// The simulated scene as the link check reads it: every shape of the tree,
// named by its name and number, with the owners its streams were made with.
class sim_view final : public tendrel::scene_view {
public:
    explicit sim_view(scene& sc) : shapes_(sc.all_shapes()) {}

    size_t joint_count() const override { return shapes_.size(); }

    tendrel::joint_links joint(size_t i) const override {
        const sim_shape& s = *shapes_[i];
        tendrel::joint_links j;
        // Marks are looked for in the bytes the plug-in sees.
        j.name = s.label;
        j.number = s.num;
        for (int k = 0; k < tendrel::link_stream_count; ++k) {
            const uint32_t id = tendrel::child_list_id + static_cast<uint32_t>(k);
            j.streams[k] = s.stream_bytes(id);
            if (j.streams[k]) j.owners[k] = s.stream_owner(id);
        }
        return j;
    }

    std::string place(size_t i, tendrel::link_field) const override {
        return "\"" + shapes_[i]->name_utf8() + "\" (#" + std::to_string(shapes_[i]->num) + ")";
    }

private:
    std::vector<sim_shape*> shapes_;
};

} // namespace

std::vector<std::string> link_problems(scene& sc, const options& opt) {
    return tendrel::link_problem_lines(sim_view(sc), tendrel::strictness::as_left,
                                       {.parents = opt.allow_lost_parents, .children = opt.allow_lost_children});
}

::testing::AssertionResult links_consistent(scene& sc, const options& opt) {
    const std::vector<std::string> problems = link_problems(sc, opt);
    if (problems.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << problems.size() << " broken link invariant(s):";
    for (const std::string& p : problems) r << "\n  " << p;
    return r;
}

} // namespace invariants
