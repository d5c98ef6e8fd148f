#pragma once
// What the user keeps, judged after a fault: the content oracle of the fault
// engine (tests/support/fault_sweep.h). The clean run records the scene
// before and after each action; a run into which a fault was injected is
// compared, after the action the fault struck in, with the scene before that
// action and the scene the clean run left, shape by shape: the five link
// streams byte for byte, the name, the motion (value, limits, key points).
// Each shape must equal one of the two, or be in one of the named partial
// states of partial_states() (docs/reliability.md has the table). The link
// check, strictest, must find nothing that neither of the two scenes had.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "links/codec.h"
#include "links/records.h"
#include "simhost/sim.h"
#include "tests/support/invariants.h"

namespace tendrel::test {

// The parts of a shape the oracle compares, in the order they are named.
namespace content_part {
enum : int { list, parent_tag, child_tag, record, state, name, value, limits, keys, count };
}
constexpr int part_count = content_part::count;

inline const char* part_name(int p) {
    static const char* const names[] = {"child_list", "parent_tag", "child_tag", "child_record", "parent_state",
                                        "name",       "value",      "limits",    "key points"};
    return names[p];
}

// One shape as the user keeps it. Floats are kept as their bits, so that a
// value that is not a number equals itself.
struct shape_content {
    std::optional<std::vector<uint8_t>> streams[5];
    std::string name;
    std::optional<uint32_t> value;
    std::optional<std::pair<uint32_t, uint32_t>> limits;
    std::optional<std::vector<std::pair<uint32_t, uint32_t>>> keys;

    bool same(const shape_content& o, int p) const {
        switch (p) {
        case content_part::name: return name == o.name;
        case content_part::value: return value == o.value;
        case content_part::limits: return limits == o.limits;
        case content_part::keys: return keys == o.keys;
        default: return streams[p] == o.streams[p];
        }
    }
    bool operator==(const shape_content& o) const {
        for (int p = 0; p < part_count; ++p)
            if (!same(o, p)) return false;
        return true;
    }
};

// Live shapes by number.
using scene_content = std::map<int32_t, shape_content>;

inline scene_content content_of(sim::scene& sc) {
    static const uint32_t ids[5] = {child_list_id, parent_tag_id, child_tag_id, child_record_id, parent_state_id};
    scene_content out;
    for (sim::sim_shape* s : sc.all_shapes()) {
        shape_content& c = out[s->num];
        for (int i = 0; i < 5; ++i)
            if (const std::vector<uint8_t>* b = s->stream_bytes(ids[i])) c.streams[i] = *b;
        c.name = s->label;
        if (s->joint) {
            c.value = std::bit_cast<uint32_t>(s->joint->value);
            c.limits = {std::bit_cast<uint32_t>(s->joint->min), std::bit_cast<uint32_t>(s->joint->max)};
            c.keys.emplace();
            for (const sim::key_point& k : s->joint->keys)
                c.keys->emplace_back(std::bit_cast<uint32_t>(k.time), std::bit_cast<uint32_t>(k.value));
        }
    }
    return out;
}

// A shape between its before and its after: each part as it was, as it
// became, or neither.
struct shape_transition {
    const shape_content& before;
    const shape_content& after;
    const shape_content& seen;
    bool host_gone_bad = false;  // the host fails every call from the fault on
    // Its parent tag before was another shape's too: a copy the host made,
    // not yet renewed.
    bool copied_tag = false;
    bool as_before(int p) const { return seen.same(before, p); }
    bool as_after(int p) const { return seen.same(after, p); }
    bool changed(int p) const { return !before.same(after, p); }
    // Every part but those in `moved` as before, those as after.
    bool only_moved(std::initializer_list<int> moved) const {
        for (int p = 0; p < part_count; ++p) {
            const bool listed = std::find(moved.begin(), moved.end(), p) != moved.end();
            if (listed ? !as_after(p) : !as_before(p)) return false;
        }
        return true;
    }
    // Every part as before or as after.
    bool each_part_before_or_after() const {
        for (int p = 0; p < part_count; ++p)
            if (!as_before(p) && !as_after(p)) return false;
        return true;
    }
};

// A named partial state: a shape that a fault left between its before and
// its after in a way the host's calls give no means to avoid.
struct partial_state {
    const char* name;
    bool (*holds)(const shape_transition&);
};

namespace partial {

inline std::optional<child_record> record_of(const std::optional<std::vector<uint8_t>>& b) {
    return b ? decode_child_record(*b) : std::nullopt;
}

inline bool state_on_its_way(const shape_transition& t);

// Every link part as before or every one as after; the parent_state may be
// on its way.
inline bool links(const shape_transition& t, bool after) {
    for (int p = 0; p <= content_part::name; ++p)
        if (p != content_part::state && (after ? !t.as_after(p) : !t.as_before(p))) return false;
    return state_on_its_way(t);
}

// The motion as before, as after, or on its way: a value and limits of
// their own, key points only at times the before or the after has.
inline bool motion_on_its_way(const shape_transition& t) {
    if (!t.seen.keys) return true;
    std::set<uint32_t> times;
    for (const shape_content* c : {&t.before, &t.after})
        if (c->keys)
            for (const auto& k : *c->keys) times.insert(k.first);
    for (const auto& k : *t.seen.keys)
        if (!times.count(k.first)) return false;
    return true;
}

// The parent_state as before, as after, or holding the value its children
// were last computed from: the joint's own value as it stands, with the
// option word of the before or the after.
inline bool state_on_its_way(const shape_transition& t) {
    if (t.as_before(content_part::state) || t.as_after(content_part::state)) return true;
    const auto& s = t.seen.streams[content_part::state];
    if (!s || !as_written(parent_state_id, *s) || !t.seen.value) return false;
    // A state of the value alone has no option word of its own to compare.
    const auto option = [](const std::optional<std::vector<uint8_t>>& b) -> std::optional<int32_t> {
        if (!b) return calc_while_dragging;  // a missing state reads so
        if (!as_written(parent_state_id, *b)) return std::nullopt;
        return decode_parent_state(*b)->option;
    };
    const std::optional<int32_t> o = option(s);
    if (o != option(t.before.streams[content_part::state]) && o != option(t.after.streams[content_part::state]))
        return false;
    return std::bit_cast<uint32_t>(decode_parent_state(*s)->last) == *t.seen.value;
}

inline bool torn(const std::optional<std::vector<uint8_t>>& b, uint32_t id) {
    return b && !torn_link_stream(id, *b).empty();
}

// The record as after, but for slots still empty or as before.
inline bool record_waiting_for_slots(const shape_transition& t) {
    const auto s = record_of(t.seen.streams[content_part::record]);
    const auto a = record_of(t.after.streams[content_part::record]);
    const auto b = record_of(t.before.streams[content_part::record]);
    if (!s || !a || s->flags != a->flags || s->formula != a->formula) return false;
    for (int i = 0; i < slot_count; ++i) {
        const int32_t v = s->parents[i];
        const bool was = b && b->parents[i] == v;
        if (v != 0 && v != a->parents[i] && !was) return false;
    }
    return true;
}

// The record as before but for the deleting flag.
inline bool record_marked_deleting(const shape_transition& t) {
    const auto s = record_of(t.seen.streams[content_part::record]);
    auto b = record_of(t.before.streams[content_part::record]);
    if (!s || !b) return false;
    b->flags |= flag_deleting;
    return *s == *b;
}

// The name between before and after: the after's name with some of the
// ids the before's mark listed still in it (removed one by one).
inline bool marks_between(const shape_transition& t) {
    const std::string& b = t.before.name;
    const std::string& s = t.seen.name;
    const std::string& a = t.after.name;
    // Each of after, seen and before is the one before it with ids put back.
    const auto within = [](const std::string& shorter, const std::string& longer) {
        size_t i = 0;
        for (char c : longer)
            if (i < shorter.size() && shorter[i] == c) ++i;
        return i == shorter.size();
    };
    return s.size() < b.size() && s.size() > a.size() && within(a, s) && within(s, b);
}

inline bool parts_as(const shape_transition& t, std::initializer_list<int> after_parts, bool rest_before = true) {
    for (int p = 0; p <= content_part::name; ++p) {
        const bool listed = std::find(after_parts.begin(), after_parts.end(), p) != after_parts.end();
        if (listed ? !t.as_after(p) : (rest_before && !t.as_before(p))) return false;
    }
    return true;
}

} // namespace partial

inline const std::vector<partial_state>& partial_states() {
    using namespace content_part;
    static const std::vector<partial_state> states = {
        {"motion on its way", [](const shape_transition& t) {
             return (partial::links(t, false) || partial::links(t, true)) && partial::motion_on_its_way(t);
         }},
        {"role written, mark not yet", [](const shape_transition& t) {
             return (partial::parts_as(t, {child_tag, record}) || partial::parts_as(t, {list, parent_tag})) &&
                    partial::motion_on_its_way(t);
         }},
        {"child made, its dialog not applied", [](const shape_transition& t) {
             // A joint without a child role became one (tag, empty record,
             // the mark last) and the child dialog that follows failed.
             static const std::vector<uint8_t> empty_record = encode_child_record(child_record{});
             const auto& r = t.seen.streams[record];
             if (t.before.streams[child_tag] || t.before.streams[record] || !r || *r != empty_record) return false;
             if (!t.as_after(child_tag) || !(t.as_before(name) || t.as_after(name))) return false;
             for (int p : {list, parent_tag, state})
                 if (!t.as_before(p)) return false;
             return partial::motion_on_its_way(t);
         }},
        {"lost children dropped, dialog not applied", [](const shape_transition& t) {
             // The parent dialog drops the lost ids from the list (and, as
             // the user answers, from the mark) before it opens; it failed.
             const auto& l = t.seen.streams[list];
             if (!t.as_after(list) || t.as_before(list) || !t.as_before(state) || !l || l->empty()) return false;
             for (int p : {parent_tag, child_tag, record})
                 if (!t.as_before(p)) return false;
             return t.as_before(name) || t.as_after(name) || partial::marks_between(t);
         }},
        {"a box read as unticked", [](const shape_transition& t) {
             // A dialog's check box the host answered false for: the record
             // as after but for that one flag.
             auto s = partial::record_of(t.seen.streams[record]);
             const auto a = partial::record_of(t.after.streams[record]);
             if (!s || !a || std::popcount(uint32_t(s->flags ^ a->flags)) != 1) return false;
             s->flags = a->flags;
             if (!(*s == *a)) return false;
             for (int p : {list, parent_tag, child_tag, state, name})
                 if (!t.as_before(p) && !t.as_after(p)) return false;
             return partial::motion_on_its_way(t);
         }},
        {"slot waiting for its parent", [](const shape_transition& t) {
             if (!partial::record_waiting_for_slots(t)) return false;
             for (int p : {list, parent_tag, child_tag, state, name})
                 if (!t.as_before(p) && !t.as_after(p)) return false;
             return partial::motion_on_its_way(t);
         }},
        {"Bake unfinished: marked deleting", [](const shape_transition& t) {
             if (!partial::record_marked_deleting(t)) return false;
             for (int p : {list, parent_tag, child_tag, state, name})
                 if (!t.as_before(p)) return false;
             return partial::motion_on_its_way(t);
         }},
        {"list let go before the tag", [](const shape_transition& t) {
             const auto& l = t.seen.streams[list];
             if (!t.copied_tag || (l && !l->empty())) return false;
             for (int p : {parent_tag, child_tag, record, state, name})
                 if (!t.as_before(p)) return false;
             return partial::motion_on_its_way(t);
         }},
        {"copied parent between the passes", [](const shape_transition& t) {
             const auto& l = t.seen.streams[list];
             if (t.as_after(parent_tag) && l && l->empty() && t.as_before(child_tag) && t.as_before(record) &&
                 t.as_before(state))
                 return true;
             // A copy: the list holds the first of the children that registered.
             const auto& a = t.after.streams[list];
             const bool prefix = l && a && l->size() <= a->size() && std::equal(l->begin(), l->end(), a->begin());
             for (int p : {child_tag, record})
                 if (!t.as_before(p) && !t.as_after(p)) return false;
             return t.copied_tag && t.as_after(parent_tag) && prefix && t.as_before(state) &&
                    partial::motion_on_its_way(t);
         }},
        {"copied child between the passes", [](const shape_transition& t) {
             return partial::parts_as(t, {record}) && partial::motion_on_its_way(t);
         }},
        {"half a link, the host failing for good", [](const shape_transition& t) {
             // A link is written (or ended) on two shapes, or in two streams,
             // one call after another; the take-back fails as well.
             return t.host_gone_bad && t.each_part_before_or_after() && partial::motion_on_its_way(t);
         }},
        {"torn by a host failing for good", [](const shape_transition& t) {
             static const uint32_t ids[5] = {child_list_id, parent_tag_id, child_tag_id, child_record_id, parent_state_id};
             for (int p = 0; p < 5; ++p)
                 if (partial::torn(t.seen.streams[p], ids[p])) return true;
             // A parent_state cut after its float reads as an old scene's,
             // but the option word it was rewritten with is gone.
             const auto& st = t.seen.streams[state];
             const auto& was = t.after.streams[state];
             return st && st->size() == 4 && !t.as_before(state) && was && was->size() >= 4 &&
                    std::equal(st->begin(), st->end(), was->begin());
         }},
    };
    return states;
}

// Collects the clean run's scenes and judges every other run.
class content_oracle {
public:
    // Called by the engine around each run.
    void run_begins(sim::scene& sc, bool clean) {
        clean_ = clean;
        action_ = 0;
        judged_ = marked_ = false;
        if (clean) {
            befores_.clear();
            afters_.clear();
            problems_before_.clear();
            problems_after_.clear();
        }
        whole_run_begin(sc);
    }
    void run_ends(sim::scene& sc) {
        if (marked_) return;
        // An act that marks no actions is one action.
        action_ = 0;
        end_action(sc);
    }
    // Called by an act made of several actions, around each.
    void action_begins(sim::scene& sc) {
        if (!marked_) {
            marked_ = true;
            action_ = 0;
        } else {
            ++action_;
        }
        begin_action(sc);
    }
    void action_ends(sim::scene& sc) { end_action(sc); }

    // What the judged runs showed.
    long judged = 0;  // runs judged after their fault
    long failed = 0;  // of them, runs the oracle failed
    // Each failed run is a test failure; off: only counted (a sweep that
    // holds the count to a ceiling).
    bool fails_test = true;
    std::map<std::string, long> partial;  // runs that left a shape in each named state
    std::string last_faults;  // what the last failed run showed

private:
    void whole_run_begin(sim::scene& sc) {
        if (clean_) {
            befores_.push_back(content_of(sc));
            problems_before_.push_back(invariants::link_problems(sc));
        }
    }
    void begin_action(sim::scene& sc) {
        if (!clean_) return;
        if (action_ == 0) {
            // Replaces what run_begins took: the act's first action starts here.
            befores_.clear();
            problems_before_.clear();
        }
        befores_.push_back(content_of(sc));
        problems_before_.push_back(invariants::link_problems(sc));
    }
    void end_action(sim::scene& sc) {
        if (clean_) {
            if (afters_.size() <= action_) afters_.resize(action_ + 1);
            if (problems_after_.size() <= action_) problems_after_.resize(action_ + 1);
            afters_[action_] = content_of(sc);
            problems_after_[action_] = invariants::link_problems(sc);
            return;
        }
        if (judged_ || !sc.injected) return;
        judged_ = true;
        if (action_ >= befores_.size() || action_ >= afters_.size()) return;
        judge(sc);
    }
    void judge(sim::scene& sc);

    bool clean_ = false, judged_ = false, marked_ = false;
    size_t action_ = 0;
    std::vector<scene_content> befores_, afters_;
    std::vector<std::vector<std::string>> problems_before_, problems_after_;
};

// "name" (#12): what  ->  #12: what, so that a problem of one shape is the
// same whichever of its names it shows.
inline std::string problem_key(const std::string& problem) {
    const size_t at = problem.find("\" (#");
    return problem.empty() || problem[0] != '"' || at == std::string::npos ? problem : problem.substr(at + 3);
}

inline std::string describe_parts(const shape_transition& t) {
    std::string out;
    for (int p = 0; p < part_count; ++p) {
        if (!t.changed(p) && t.as_before(p)) continue;
        out += std::string(" ") + part_name(p) + (t.as_after(p) ? "=after" : t.as_before(p) ? "=before" : "=other");
    }
    return out;
}

inline void content_oracle::judge(sim::scene& sc) {
    ++judged;
    const scene_content& before = befores_[action_];
    const scene_content& after = afters_[action_];
    const scene_content seen = content_of(sc);
    std::vector<std::string> faults;
    std::set<std::string> states_seen;
    std::vector<std::string> named_shapes;  // "#12)", as the link check names them
    static const shape_content none;
    const bool gone_bad = sc.fail_at != 0 && sc.fail_until == std::numeric_limits<long>::max();
    std::map<std::vector<uint8_t>, int> parent_tags;
    for (const auto& [number, s] : before)
        if (const auto& tag = s.streams[content_part::parent_tag]) ++parent_tags[*tag];
    for (const auto& [number, s] : seen) {
        const auto b = before.find(number);
        const auto a = after.find(number);
        const shape_content& bc = b == before.end() ? none : b->second;
        const shape_content& ac = a == after.end() ? none : a->second;
        if (s == bc) continue;
        if (s == ac) {
            // Its partner may be the half the host left as before.
            if (gone_bad) named_shapes.push_back("#" + std::to_string(number) + ")");
            continue;
        }
        const auto& tag = bc.streams[content_part::parent_tag];
        const shape_transition t{bc, ac, s, gone_bad, tag && parent_tags[*tag] > 1};
        const partial_state* named = nullptr;
        for (const partial_state& p : partial_states())
            if (p.holds(t)) {
                named = &p;
                break;
            }
        if (named) {
            states_seen.insert(named->name);
            named_shapes.push_back("#" + std::to_string(number) + ")");
            // A tag the state left torn or without its role: the shapes that
            // name its id find no one.
            for (const auto& [part, role] : {std::pair{content_part::parent_tag, "parent "}, {content_part::child_tag, "child "}})
                if (const auto& was = bc.streams[part]; was && !t.as_before(part))
                    if (const auto id = decode_link_id(*was))
                        named_shapes.push_back(role + std::to_string(*id) + ", which no shape carries");
            continue;
        }
        faults.push_back("#" + std::to_string(number) + " \"" + sim::to_utf8(s.name) + "\": neither before nor after:" +
                         describe_parts(t));
    }
    for (const auto& [number, s] : before)
        if (!seen.count(number) && after.count(number)) faults.push_back("#" + std::to_string(number) + " is gone");
    std::set<std::string> known;
    for (const std::string& p : problems_before_[action_]) known.insert(problem_key(p));
    for (const std::string& p : problems_after_[action_]) known.insert(problem_key(p));
    // A shape in a named state may break the check where its state says.
    const auto of_named = [&](const std::string& key) {
        for (const std::string& n : named_shapes)
            if (key.find(n) != std::string::npos) return true;
        return false;
    };
    for (const std::string& p : invariants::link_problems(sc))
        if (const std::string key = problem_key(p); !known.count(key) && !of_named(key))
            faults.push_back("link check: " + p);
    for (const std::string& s : states_seen) ++partial[s];
    if (faults.empty()) return;
    ++failed;
    std::string text = "content after the fault:";
    for (const std::string& f : faults) text += "\n  " + f;
    last_faults = text;
    if (!fails_test) return;
    ADD_FAILURE() << text;
}

} // namespace tendrel::test
