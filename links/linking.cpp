#include "links/linking.h"

#include <algorithm>
#include <vector>

#include "host/shape.h"
#include "host/stream.h"
#include "links/journal.h"
#include "links/marks.h"
#include "links/records.h"
#include "common/report.h"

namespace tendrel {

namespace {

// Adds child_id to parent's list and mark; false when already listed.
// Throws on a host failure, whatever it had written by then.
bool add_child(shape& parent, int32_t child_id) {
    {
        ref<stream> tag = open_link_stream(parent, parent_tag_id);
        if (!tag) {
            // The first child gives the joint its parent id, once. The
            // number is asked before the tag is created, so a failing
            // call cannot leave an empty tag.
            write_link_id(parent, parent_tag_id, parent.number());
        }
    }

    std::vector<int32_t> ids;
    {
        ref<stream> list = open_link_stream(parent, child_list_id);
        if (list) {
            ids = read_child_list(*list);
            if (std::find(ids.begin(), ids.end(), child_id) != ids.end()) return false;
        }
    }

    // The list is written before the name, so a failing rename leaves the
    // streams right.
    ids.push_back(child_id);
    write_child_list(parent, ids);
    add_to_parent_mark(parent, child_id);
    return true;
}

// Records what a pick may write on the parent's side (its tag if it has
// none, its list, its name), so that a pick that cannot finish takes that
// side back and the parent does not drive a child that does not name it.
void note_parent(shape& parent, journal& j) {
    if (!open_link_stream(parent, parent_tag_id)) j.tag(parent, parent_tag_id, 0, false);
    {
        ref<stream> list = open_link_stream(parent, child_list_id);
        j.list(parent, list ? read_child_list(*list) : std::vector<int32_t>{}, static_cast<bool>(list));
    }
    j.name(parent);
}

} // namespace

bool regist_parents(shape& child, int slot, shape& parent) {
    int32_t child_id = 0;
    child_record r;
    bool has_record = false;
    int32_t parent_id = 0;
    journal before;
    try {
        {
            // No tag is written here: an untagged child is known by its number.
            ref<stream> tag = open_link_stream(child, child_tag_id);
            child_id = tag ? read_link_id(*tag) : child.number();
        }
        // Everything is read before anything is written.
        {
            ref<stream> record = open_link_stream(child, child_record_id);
            if (record) {
                r = read_child_record(*record);
                has_record = true;
            }
        }
        {
            ref<stream> tag = open_link_stream(parent, parent_tag_id);
            parent_id = tag ? read_link_id(*tag) : parent.number();
        }
        note_parent(parent, before);
    } catch (...) {
        report_failure(child, "Error occurred in regist_parents() of Tendrel.");
        return false;
    }

    bool added = false;
    try {
        added = add_child(parent, child_id);
    } catch (...) {
        report_failure(parent, "Error occurred in set_each_parent() of Tendrel.");
        before.undo();
        return false;
    }
    if (!has_record) return true;

    try {
        // The slot's previous parent is the caller's to unlink.
        r.parents[slot] = parent_id;
        write_child_record(child, r);
        return true;
    } catch (...) {
        report_failure(child, "Error occurred in regist_parents() of Tendrel.");
    }
    // The record may hold the new slot all the same (the writer wrote it
    // again): the parent's side stays then.
    try {
        ref<stream> record = open_link_stream(child, child_record_id);
        int32_t ids[slot_count] = {};
        if (record) read_record_parents(*record, ids);
        if (!record || ids[slot] != parent_id) {
            record.reset();
            if (added) before.undo();
        }
    } catch (...) {
    }
    return false;
}

bool set_each_parent(shape& parent, int32_t child_id) {
    try {
        return add_child(parent, child_id);
    } catch (...) {
        report_failure(parent, "Error occurred in set_each_parent() of Tendrel.");
        return false;
    }
}

} // namespace tendrel
