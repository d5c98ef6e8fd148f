#pragma once
// Whether the links of a whole scene hold together, judged from the bytes of
// the link streams and the names: the roles come in pairs, tags are unique,
// every slot and every list entry lead to a joint that links back, lists
// hold each child once, the names carry the marks of the roles they hold and
// no others. One check for every reader of a scene outside the plug-in: the
// command line on a scene file, the tests and the fault engine on the
// simulated host.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "links/codec.h"

namespace tendrel {

// The part of a joint a problem is about, for the reader to show where it is.
enum class link_field {
    joint,  // the joint as a whole
    name,
    child_tag,
    child_record,  // the record as a whole (a torn one)
    parents,       // the record's slots
    formula,
    flags,
    parent_tag,
    child_list,
    parent_state,
};
// The stream a field lies in; 0 for the joint and the name.
uint32_t stream_of(link_field f);
// The field that stands for a whole stream.
link_field field_of_stream(uint32_t id);

// One joint as the check reads it.
struct joint_links {
    std::string name;  // UTF-8
    int32_t number = 0;
    // The link streams' bytes by id - child_list_id; null where absent.
    const link_bytes* streams[link_stream_count] = {};
    // The owner argument each stream was created with, where the source
    // keeps one (the simulated host does, a scene file does not).
    std::optional<int32_t> owners[link_stream_count];

    const link_bytes* stream(uint32_t id) const { return streams[id - child_list_id]; }
};

// A scene as the check reads it: its joints, and where each field of a joint
// is to be found in the reader's own terms ("shapes[0].link.parents",
// "\"Arm\" (#101)").
class scene_view {
public:
    virtual size_t joint_count() const = 0;
    virtual joint_links joint(size_t i) const = 0;
    virtual std::string place(size_t i, link_field f) const = 0;

protected:
    ~scene_view() = default;
};

enum class strictness {
    // What the plug-in reads as meant: a scene file a user wrote, or one the
    // host kept. A parent with an empty child list (and no mark) is such a
    // scene's own business.
    readable,
    // What the plug-in's operations leave: a parent without children lost
    // its role.
    as_left,
};

// Ends whose joint may be gone, as after a deletion the plug-in was not
// told about.
struct lost_ends {
    bool parents = false;   // a nonzero slot whose parent tag no joint carries
    bool children = false;  // a list entry whose child tag no joint carries
};

struct link_problem {
    size_t joint;
    link_field field;
    std::string text;
};

// Every problem, joint by joint in the view's order; empty when the links
// hold together.
std::vector<link_problem> link_problems(const scene_view& view, strictness level, lost_ends allowed = {});
// The same as lines "place: text".
std::vector<std::string> link_problem_lines(const scene_view& view, strictness level, lost_ends allowed = {});

} // namespace tendrel
