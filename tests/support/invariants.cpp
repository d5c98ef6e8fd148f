#include "tests/support/invariants.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "links/records.h"

namespace invariants {

using tendrel::sim::scene;
using tendrel::sim::sim_shape;
using tendrel::child_list_id;
using tendrel::child_record_id;
using tendrel::child_tag_id;
using tendrel::parent_state_id;
using tendrel::parent_tag_id;
using tendrel::tag_owner;

namespace {


int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A whole number " id" somewhere in name at or after from.
bool holds_id(const std::string& name, size_t from, int32_t id) {
    const std::string text = " " + std::to_string(id);
    for (size_t at = name.find(text, from); at != std::string::npos; at = name.find(text, at + 1)) {
        size_t end = at + text.size();
        if (end == name.size() || name[end] < '0' || name[end] > '9') return true;
    }
    return false;
}

struct joint_links {
    sim_shape* s = nullptr;
    std::string who;
    std::optional<int32_t> parent_id, child_id;
    std::vector<int32_t> list;
    bool has_list = false;
    bool has_record = false;
    int32_t slots[5] = {0, 0, 0, 0, 0};
    bool record_ok = false;
};

} // namespace

std::vector<std::string> link_problems(scene& sc, const options& opt) {
    std::vector<std::string> out;
    std::vector<joint_links> joints;

    for (sim_shape* s : sc.all_shapes()) {
        joint_links j;
        j.s = s;
        j.who = "\"" + s->name_utf8() + "\" (#" + std::to_string(s->num) + ")";
        auto bad = [&](const std::string& what) { out.push_back(j.who + ": " + what); };

        for (uint32_t tag : {parent_tag_id, child_tag_id}) {
            const std::vector<uint8_t>* b = s->stream_bytes(tag);
            if (!b) continue;
            if (s->stream_owner(tag) != tag_owner) bad("tag stream " + std::to_string(tag) + " with owner " + std::to_string(s->stream_owner(tag)));
            if (b->size() >= 4) (tag == parent_tag_id ? j.parent_id : j.child_id) = int_at(*b, 0);
        }
        for (uint32_t id : {child_list_id, child_record_id, parent_state_id})
            if (s->has_stream(id) && s->stream_owner(id) != 0)
                bad("stream " + std::to_string(id) + " with owner " + std::to_string(s->stream_owner(id)));
        for (const auto& [id, b] : s->streams())
            if (const std::string torn = tendrel::torn_link_stream(id, b); !torn.empty()) bad(torn);

        if (s->has_stream(child_list_id)) {
            j.has_list = true;
            j.list = s->stream_ints(child_list_id);
        }
        if (const std::vector<uint8_t>* b = s->stream_bytes(child_record_id)) {
            j.has_record = true;
            if (b->size() >= 28)
                for (int i = 0; i < 5; ++i) j.slots[i] = int_at(*b, 4 + 4 * i);
            j.record_ok = tendrel::torn_link_stream(child_record_id, *b).empty();
        }

        // Roles come in pairs; a half pair is a role that was not ended cleanly.
        if (j.parent_id.has_value() != j.has_list) bad("only one of parent_tag and child_list");
        if (j.child_id.has_value() != j.has_record) bad("only one of child_tag and child_record");

        const std::string name = s->label;
        const size_t parent_mark = name.find("[parent]");
        const size_t child_mark = name.find("[child]");
        const bool is_parent = j.parent_id && j.has_list;
        const bool is_child = j.child_id && j.has_record;

        if (is_parent) {
            if (j.list.empty()) bad("[parent] with an empty child_list");
            std::set<int32_t> seen;
            for (int32_t id : j.list)
                if (!seen.insert(id).second) bad("child_list holds " + std::to_string(id) + " twice");
            if (parent_mark == std::string::npos) {
                bad("[parent] without the parent mark");
            } else {
                // The mark's numbers end where a following child mark begins.
                const std::string mark = name.substr(parent_mark, name.find("[child]", parent_mark) - parent_mark);
                for (int32_t id : j.list)
                    if (!holds_id(mark, 0, id)) bad("parent mark lacks child " + std::to_string(id));
            }
        } else if (parent_mark != std::string::npos) {
            bad("parent mark on a joint that is no [parent]");
        }
        if (is_child) {
            const std::string expect = "[child] " + std::to_string(*j.child_id);
            const size_t end = child_mark + expect.size();
            if (child_mark == std::string::npos || name.compare(child_mark, expect.size(), expect) != 0 ||
                (end < name.size() && name[end] >= '0' && name[end] <= '9'))
                bad("child mark does not show id " + std::to_string(*j.child_id));
        } else if (child_mark != std::string::npos) {
            bad("child mark on a joint that is no [child]");
        }
        joints.push_back(std::move(j));
    }

    // Tags are what the lookups find; two joints with one tag make the
    // lookup the host's choice.
    std::map<int32_t, std::vector<joint_links*>> parents_by_id, children_by_id;
    for (joint_links& j : joints) {
        if (j.parent_id && j.has_list) parents_by_id[*j.parent_id].push_back(&j);
        if (j.child_id && j.has_record) children_by_id[*j.child_id].push_back(&j);
    }
    for (auto& [id, list] : parents_by_id)
        if (list.size() > 1) out.push_back("parent id " + std::to_string(id) + " held by " + std::to_string(list.size()) + " joints");
    for (auto& [id, list] : children_by_id)
        if (list.size() > 1) out.push_back("child id " + std::to_string(id) + " held by " + std::to_string(list.size()) + " joints");

    for (joint_links& c : joints) {
        if (!(c.child_id && c.has_record && c.record_ok)) continue;
        for (int slot = 0; slot < 5; ++slot) {
            const int32_t p = c.slots[slot];
            if (p == 0) continue;
            const std::string where = c.who + " slot " + std::string(1, static_cast<char>('A' + slot));
            auto found = parents_by_id.find(p);
            if (found == parents_by_id.end()) {
                if (!opt.allow_lost_parents) out.push_back(where + ": parent " + std::to_string(p) + " not found");
                continue;
            }
            for (joint_links* parent : found->second)
                if (std::find(parent->list.begin(), parent->list.end(), *c.child_id) == parent->list.end())
                    out.push_back(where + ": parent " + parent->who + " does not list child " + std::to_string(*c.child_id));
        }
    }
    for (joint_links& p : joints) {
        if (!(p.parent_id && p.has_list)) continue;
        for (int32_t id : p.list) {
            auto found = children_by_id.find(id);
            if (found == children_by_id.end()) {
                if (!opt.allow_lost_children) out.push_back(p.who + ": child " + std::to_string(id) + " not found");
                continue;
            }
            for (joint_links* child : found->second)
                if (std::find(std::begin(child->slots), std::end(child->slots), *p.parent_id) == std::end(child->slots))
                    out.push_back(p.who + ": child " + child->who + " names no slot with parent " + std::to_string(*p.parent_id));
        }
    }
    return out;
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
