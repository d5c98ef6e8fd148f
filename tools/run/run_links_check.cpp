// Hand-written links are easy to get wrong. A scene whose links do not hold
// together still loads (the plug-in copes with damaged scenes, and a run may
// test exactly that), but the user hears about it, with its place in the
// file. The check is the plug-in's own (links/check.h), judged as a scene the
// plug-in reads.
#include <cstdio>

#include "links/check.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

// The key of the readable "link" that gives a field.
const char* link_key(link_field f) {
    switch (f) {
    case link_field::child_tag: return "child";
    case link_field::parents: return "parents";
    case link_field::formula: return "formula";
    case link_field::flags: return "flags";
    case link_field::parent_tag: return "parent";
    case link_field::child_list: return "children";
    default: return nullptr;  // the whole record or state: the "link" itself
    }
}

// The shapes of a file, depth first, as the check reads them.
class file_view final : public scene_view {
public:
    explicit file_view(const std::vector<shape_description>& shapes) { collect(shapes, "shapes"); }

    size_t joint_count() const override { return shapes_.size(); }

    joint_links joint(size_t i) const override {
        const shape_description& s = *shapes_[i];
        joint_links j;
        j.name = s.name;
        j.number = s.number;
        for (const auto& [id, bytes] : s.streams)
            if (is_link_stream(id)) j.streams[id - child_list_id] = &bytes;
        return j;
    }

    std::string place(size_t i, link_field f) const override { return link_place(*shapes_[i], places_[i], f); }

private:
    void collect(const std::vector<shape_description>& shapes, const std::string& place) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            shapes_.push_back(&shapes[i]);
            places_.push_back(place + "[" + std::to_string(i) + "]");
            collect(shapes[i].children, places_.back() + ".children");
        }
    }

    std::vector<const shape_description*> shapes_;
    std::vector<std::string> places_;
};

} // namespace

std::string link_place(const shape_description& s, const std::string& shape_place, link_field f) {
    if (f == link_field::joint) return shape_place;
    if (f == link_field::name) return shape_place + ".name";
    const uint32_t id = stream_of(f);
    if (s.from_link.count(id)) {
        const char* key = link_key(f);
        return shape_place + ".link" + (key ? std::string(".") + key : "");
    }
    char key[16];
    std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
    return shape_place + ".streams." + key;
}

std::vector<std::string> check_link_streams(const std::vector<shape_description>& shapes) {
    return link_problem_lines(file_view(shapes), strictness::readable);
}

} // namespace tendrel::run
