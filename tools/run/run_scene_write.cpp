// Writing scene files: descriptions back into JSON, links in their readable
// form where it gives back the same bytes, pretty-printed for hand editing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/float_text.h"
#include "tools/run/run_scene.h"
#include "tools/run/run_scene_format.h"

namespace tendrel::run {

namespace {

using namespace scene_format;

// JSON numbers cannot express infinity or NaN, so these become the strings that get_float
// understands.
json float_json(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // Whole values are written as integers, 2 rather than 2.0. The 1e15 limit keeps the cast well
    // inside long long, and negative zero is left out because an integer 0 would lose its sign.
    if (f == std::trunc(f) && std::fabs(f) < 1e15f && !(f == 0 && std::signbit(f)))
        return static_cast<long long>(f);
    // The double nearest to the float's shortest text, so that the file
    // shows 0.1 rather than 0.100000001490116.
    return std::strtod(float_text(f).c_str(), nullptr);
}

// Elements go through float_json one by one, so an array may mix numbers with strings such as
// "inf".
template <size_t N>
json floats_json(const std::array<float, N>& values) {
    json a = json::array();
    for (float f : values) a.push_back(float_json(f));
    return a;
}

// A space separates groups of four bytes, with none at the end: six bytes come out as "01020304
// 0506".
std::string hex_text(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

using stream_map = std::map<uint32_t, std::vector<uint8_t>>;

// The pointer leads into the map and dies with its entry, so callers must finish with the bytes
// before erasing that id.
const std::vector<uint8_t>* stream_in(const stream_map& streams, uint32_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : &it->second;
}

// A child's tag and record, when the readable form gives back their bytes.
void child_link_json(stream_map& streams, json& link) {
    // Both streams are needed; if one is missing or does not decode, neither is touched and what
    // is there stays in hex.
    const std::vector<uint8_t>* tag = stream_in(streams, child_tag_id);
    const std::vector<uint8_t>* bytes = stream_in(streams, child_record_id);
    const std::optional<int32_t> id = tag ? decode_link_id(*tag) : std::nullopt;
    const std::optional<child_record> r = bytes ? decode_child_record(*bytes) : std::nullopt;
    // A flag bit without a name could not be written and would be lost, and the reader refuses a
    // formula that is not plain. Either one keeps the whole record in hex.
    if (!id || !r || (r->flags & ~named_child_flags) != 0 || !plain_formula(r->formula)) return;
    link["child"] = *id;
    // Only empty slots at the end are dropped, since position decides the slot: 10, 0, 20, 0, 0 is
    // written as [10, 0, 20], and the inner zero stays.
    size_t used = slot_count;
    while (used > 0 && r->parents[used - 1] == 0) --used;
    if (used) link["parents"] = std::vector<int32_t>(r->parents, r->parents + used);
    link["formula"] = r->formula;
    json names = json::array();
    for (const child_flag& n : child_flags)
        if (r->flags & n.mask) names.push_back(n.name);
    link["flags"] = names;
    // Erasing comes last, because `tag` and `bytes` point into these entries.
    streams.erase(child_tag_id);
    streams.erase(child_record_id);
}

// A parent's tag and whole child list.
void parent_link_json(stream_map& streams, json& link) {
    const std::vector<uint8_t>* tag = stream_in(streams, parent_tag_id);
    const std::vector<uint8_t>* list = stream_in(streams, child_list_id);
    const std::optional<int32_t> id = tag ? decode_link_id(*tag) : std::nullopt;
    // The list has to pass as not torn before it is decoded, since a cut list could not be given
    // back byte for byte.
    if (!id || !list || !torn_link_stream(child_list_id, *list).empty()) return;
    link["parent"] = *id;
    link["children"] = decode_child_list(*list);
    streams.erase(parent_tag_id);
    streams.erase(child_list_id);
}

// A parent state whose value and option read back to the same bytes.
void state_link_json(stream_map& streams, json& link) {
    const std::vector<uint8_t>* bytes = stream_in(streams, parent_state_id);
    // This check must come before the decoded state is dereferenced on the next line. A state that
    // fails it is left in the map.
    if (!bytes || !as_written(parent_state_id, *bytes)) return;
    const parent_state st = *decode_parent_state(*bytes);
    // The readable form has just a true or false for the option, so another value could not be
    // expressed.
    if (st.option != 0 && st.option != calc_while_dragging) return;
    // The value as the file will show it, read back.
    const json shown = float_json(st.last);
    // float_json gives a string for infinity and NaN and a number otherwise, so the value is read
    // back by the matching route.
    const float back = shown.is_string() ? get_float(shown, "") : static_cast<float>(shown.get<double>());
    // Bytes are compared rather than floats because NaN never equals itself. A NaN whose bits
    // differ from the one "nan" reads as therefore stays in hex.
    if (encode_parent_state({back, st.option}) != *bytes) return;
    link["drag"] = st.option != 0;
    link["value"] = shown;
    streams.erase(parent_state_id);
}

// The link streams that read back to the same bytes in the readable form
// leave `streams` for the "link" returned; whatever else (torn, unusual
// flags, other characters) stays in hex, byte for byte.
json link_json(stream_map& streams) {
    // The three helpers handle separate stream ids, so one may fail without affecting the others.
    // An empty object means nothing could be made readable.
    json link = json::object();
    child_link_json(streams, link);
    parent_link_json(streams, link);
    state_link_json(streams, link);
    return link;
}

// Fields are left out when they hold their usual value. That value must be what the reader gives
// for an absent key, so a changed default in the descriptions has to be matched here.
json shape_json(const shape_description& s) {
    json j;
    j["name"] = s.name;
    j["number"] = s.number;
    if (s.type != shape_type_part) j["type"] = s.type;
    if (s.kind != part_kind::two_point_joint) j["kind"] = s.kind;
    if (s.motion) {
        const motion_description& m = *s.motion;
        json mj;
        mj["value"] = float_json(m.value);
        mj["min"] = float_json(m.min);
        mj["max"] = float_json(m.max);
        json keys = json::array();
        for (auto [t, v] : m.keys) keys.push_back(json::array({float_json(t), float_json(v)}));
        mj["keys"] = keys;
        if (m.first_point != std::array<float, 3>{0, 0, 0}) mj["first_point"] = floats_json(m.first_point);
        if (m.second_point != std::array<float, 3>{0, 0, 0}) mj["second_point"] = floats_json(m.second_point);
        j["motion"] = mj;
    } else if (has_default_motion(s.type, s.kind)) {
        j["motion"] = nullptr;
    }
    if (s.global_matrix != identity) j["global_matrix"] = floats_json(s.global_matrix);
    if (s.local_matrix != identity) j["local_matrix"] = floats_json(s.local_matrix);
    if (s.transformation != identity) j["transformation"] = floats_json(s.transformation);
    // Works on a copy because link_json erases the streams it has turned into the readable form;
    // what remains is written as hex, so no stream appears twice.
    std::map<uint32_t, std::vector<uint8_t>> rest = s.streams;
    if (json link = link_json(rest); !link.empty()) j["link"] = link;
    if (!rest.empty()) {
        json st = json::object();
        for (const auto& [id, bytes] : rest) {
            char key[16];
            // The 0x prefix matters: without it the reader would take the digits as decimal.
            std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
            st[key] = hex_text(bytes);
        }
        j["streams"] = st;
    }
    if (!s.children.empty()) {
        json c = json::array();
        for (const shape_description& child : s.children) c.push_back(shape_json(child));
        j["children"] = c;
    }
    return j;
}

bool scalar(const json& j) { return !j.is_array() && !j.is_object(); }

// Arrays of numbers (and of pairs of numbers) stay on one line.
bool flat(const json& j) {
    if (!j.is_array()) return false;
    // One level of nesting is allowed: [[0, 1], [2.5, 3]] is flat, but an object inside or a third
    // level is not. An empty array counts as flat.
    for (const json& e : j)
        if (!scalar(e) && !(e.is_array() && std::all_of(e.begin(), e.end(), [](const json& x) { return scalar(x); })))
            return false;
    return true;
}

// Puts a space after each comma, which dump() alone would not do. Only arrays are walked; an
// object reached here is written compactly.
void write_inline(std::string& out, const json& j) {
    if (!j.is_array()) {
        out += j.dump();
        return;
    }
    out += '[';
    for (size_t i = 0; i < j.size(); ++i) {
        if (i) out += ", ";
        write_inline(out, j[i]);
    }
    out += ']';
}

// Starts writing at the current position and adds no newline at the end; the caller supplies both
// the padding before and the separator after. `indent` is the column of the closing bracket, and
// contents sit two further in.
void write_pretty(std::string& out, const json& j, int indent, bool one_line = false) {
    std::string pad(static_cast<size_t>(indent) + 2, ' ');
    if (one_line && j.is_object()) {
        out += '{';
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            // Sending the key through json and dump() adds the quotes and escapes special
            // characters.
            out += (i ? ", " : "") + json(it.key()).dump() + ": ";
            write_inline(out, it.value());
        }
        out += '}';
    } else if (j.is_object() && !j.empty()) {
        out += "{\n";
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            out += pad + json(it.key()).dump() + ": ";
            // A link reads best on one line, as it is written by hand.
            write_pretty(out, it.value(), indent + 2, it.key() == "link");
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += std::string(static_cast<size_t>(indent), ' ') + "}";
    } else if (j.is_array() && !j.empty() && !flat(j)) {
        out += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            out += pad;
            write_pretty(out, j[i], indent + 2);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += std::string(static_cast<size_t>(indent), ' ') + "]";
    } else {
        // Handles scalars, flat arrays and empty containers, so an empty list appears as [] on one
        // line.
        write_inline(out, j);
    }
}

} // namespace

// The text holds the host and the shapes; steps and warnings are not part of it. Host fields are
// written even at their defaults, so a saved file does not depend on them.
std::string save_scene(const scene_description& scene) {
    json j;
    json h;
    h["version"] = scene.host.version;
    h["japanese"] = scene.host.japanese;
    h["rate"] = scene.host.rate;
    h["scale"] = float_json(scene.host.scale);
    h["frames"] = scene.host.frames;
    h["time"] = float_json(scene.host.time);
    h["bake_switch"] = scene.host.bake_switch;
    if (scene.host.preferences)
        h["preferences"] = json{{"use_beta_functions", scene.host.preferences->first},
                                {"optimize_calculation", scene.host.preferences->second}};
    else
        h["preferences"] = nullptr;
    j["host"] = h;
    json shapes = json::array();
    for (const shape_description& s : scene.shapes) shapes.push_back(shape_json(s));
    j["shapes"] = shapes;
    std::string out;
    write_pretty(out, j, 0);
    out += '\n';
    return out;
}

} // namespace tendrel::run
