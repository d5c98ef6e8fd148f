// Hand-written links are easy to get wrong. A scene whose links do not hold
// together still loads (the plug-in copes with damaged scenes, and a run may
// test exactly that), but the user hears about it, with its place.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "links/records.h"
#include "tools/run/run_interrupt.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

struct joint {
    const shape_description* s;
    std::string place;
    const std::vector<uint8_t>* stream(uint32_t id) const {
        auto it = s->streams.find(id);
        return it == s->streams.end() ? nullptr : &it->second;
    }
    // A whole tag's id.
    std::optional<int32_t> tag(uint32_t id) const {
        const std::vector<uint8_t>* b = stream(id);
        if (!b || b->size() != 4) return std::nullopt;
        return int_at(*b, 0);
    }
    std::vector<int32_t> list() const {
        std::vector<int32_t> out;
        if (const std::vector<uint8_t>* b = stream(child_list_id))
            for (size_t at = 0; at + 4 <= b->size(); at += 4) out.push_back(int_at(*b, at));
        return out;
    }
    // Where a stream's fault is shown: under "link" when it came from there.
    std::string at(uint32_t id, const char* link_key) const {
        if (s->link_given) return place + ".link." + link_key;
        char key[16];
        std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
        return place + ".streams." + key;
    }
};

void collect(const std::vector<shape_description>& shapes, const std::string& place, std::vector<joint>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        stop_if_interrupted();
        out.push_back({&shapes[i], place + "[" + std::to_string(i) + "]"});
        collect(shapes[i].children, out.back().place + ".children", out);
    }
}

// A whole number " id" in text.
bool shows_id(const std::string& text, int32_t id) {
    const std::string wanted = " " + std::to_string(id);
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        const size_t end = at + wanted.size();
        if (end == text.size() || text[end] < '0' || text[end] > '9') return true;
    }
    return false;
}

} // namespace

std::vector<std::string> check_link_streams(const std::vector<shape_description>& shapes) {
    std::vector<std::string> out;
    std::vector<joint> joints;
    collect(shapes, "shapes", joints);

    for (const joint& j : joints)
        for (const auto& [id, b] : j.s->streams) {
            const std::string torn = torn_link_stream(id, b);
            if (torn.empty()) continue;
            char key[16];
            std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
            out.push_back(j.place + ".streams." + key + ": " + torn);
        }

    std::map<int32_t, std::vector<const joint*>> parents_by_id;
    std::map<int32_t, const joint*> children_by_id;
    for (const joint& j : joints) {
        if (auto id = j.tag(parent_tag_id)) parents_by_id[*id].push_back(&j);
        if (auto id = j.tag(child_tag_id)) children_by_id.emplace(*id, &j);
    }

    for (const joint& j : joints) {
        const std::string& name = j.s->name;
        const std::optional<int32_t> child_id = j.tag(child_tag_id);
        const std::vector<uint8_t>* record = j.stream(child_record_id);
        if (child_id && *child_id != j.s->number)
            out.push_back(j.at(child_tag_id, "child") + ": child tag " + std::to_string(*child_id) +
                          " is not the shape's number " + std::to_string(j.s->number));
        if (child_id && record && torn_link_stream(child_record_id, *record).empty()) {
            const std::string mark = "[child] " + std::to_string(*child_id);
            const size_t found = name.find("[child]");
            const size_t end = found + mark.size();
            if (found == std::string::npos || name.compare(found, mark.size(), mark) != 0 ||
                (end < name.size() && name[end] >= '0' && name[end] <= '9'))
                out.push_back(j.place + ".name: \"" + name + "\" lacks the mark \"" + mark + "\" of its child role");
            for (int slot = 0; slot < slot_count; ++slot) {
                const int32_t p = int_at(*record, 4 + 4 * static_cast<size_t>(slot));
                if (p == 0) continue;
                const std::string where = j.at(child_record_id, "parents") + ": slot " +
                                          std::string(1, static_cast<char>('A' + slot)) + " names parent " +
                                          std::to_string(p);
                auto parents = parents_by_id.find(p);
                if (parents == parents_by_id.end()) {
                    out.push_back(where + ", which no shape carries as its parent tag");
                    continue;
                }
                for (const joint* parent : parents->second) {
                    const std::vector<int32_t> list = parent->list();
                    if (std::find(list.begin(), list.end(), *child_id) == list.end())
                        out.push_back(where + " (" + parent->place + "), whose child list lacks this child (" +
                                      std::to_string(*child_id) + ")");
                }
            }
        }

        const std::optional<int32_t> parent_id = j.tag(parent_tag_id);
        if (!parent_id || !j.stream(child_list_id)) continue;
        const std::vector<int32_t> list = j.list();
        for (int32_t c : list)
            if (!children_by_id.count(c))
                out.push_back(j.at(child_list_id, "children") + ": child " + std::to_string(c) +
                              ", which no shape carries as its child tag");
        if (list.empty()) continue;
        const size_t found = name.find("[parent]");
        if (found == std::string::npos) {
            out.push_back(j.place + ".name: \"" + name + "\" lacks the mark \"[parent]\" of its parent role");
            continue;
        }
        // The parent mark's ids end where a child mark after it begins.
        const size_t child_mark = name.find("[child]", found);
        const std::string mark = name.substr(found, child_mark == std::string::npos ? std::string::npos : child_mark - found);
        std::string missing;
        size_t count = 0;
        for (int32_t c : list)
            if (!shows_id(mark, c)) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(c);
                ++count;
            }
        if (count)
            out.push_back(j.place + ".name: the mark \"[parent]\" of \"" + name + "\" lacks the child" +
                          (count == 1 ? " " : "ren ") + missing);
    }
    return out;
}

} // namespace tendrel::run
