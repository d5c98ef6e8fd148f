#include "links/linking.h"

#include <algorithm>
#include <vector>

#include "host/shape.h"
#include "host/stream.h"
#include "links/marks.h"
#include "links/records.h"
#include "common/report.h"

namespace tendrel {

bool regist_parents(shape& child, int slot, shape& parent) {
    try {
        int32_t child_id;
        {
            // No tag is written here: an untagged child is known by its number.
            ref<stream> tag = open_link_stream(child, child_tag_id);
            child_id = tag ? read_link_id(*tag) : child.number();
        }

        set_each_parent(parent, child_id);

        ref<stream> record = open_link_stream(child, child_record_id);
        if (!record) return true;
        child_record r = read_child_record(*record);

        int32_t parent_id = 0;
        {
            ref<stream> tag = open_link_stream(parent, parent_tag_id);
            if (tag) parent_id = read_link_id(*tag);
        }
        // The slot's previous parent is the caller's to unlink.
        r.parents[slot] = parent_id;

        record.reset();
        write_child_record(child, r);
        return true;
    } catch (...) {
        report_failure(child, "Error occurred in regist_parents() of Tendrel.");
        return false;
    }
}

bool set_each_parent(shape& parent, int32_t child_id) {
    try {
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
    } catch (...) {
        report_failure(parent, "Error occurred in set_each_parent() of Tendrel.");
        return false;
    }
}

} // namespace tendrel
