// Reading scene files: JSON text into scene descriptions, every bad field
// named by its place.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "simhost/hex.h"
#include "tools/files.h"
#include "tools/run/run_interrupt.h"
#include "tools/run/run_scene.h"
#include "tools/run/run_scene_format.h"

namespace tendrel::run {

namespace {

using namespace scene_format;

// Scene files come from users and fuzzers alike; a tree deeper than any
// real scene is refused before the recursion gets dangerous.
constexpr int max_depth = 200;

// Bad input found by the functions below ends here as a scene_error. Being noreturn, it lets a
// caller go on after a failed check without an else or a dummy return.
[[noreturn]] void fail(const std::string& place, const std::string& what) {
    throw scene_error(place, what);
}

// The root of the file has an empty place, so its fields are named without a leading dot:
// field("", "host") gives "host", and field("host", "rate") gives "host.rate".
std::string field(const std::string& place, const std::string& key) {
    return place.empty() ? key : place + "." + key;
}

// Indexes count from 0 as in JSON, so nested calls build places such as shapes[0].children[2].
std::string item(const std::string& place, size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

// Feeds the second half of the "expected ..., found ..." messages. Booleans are named by their
// value, and whatever passes the other tests is taken for an object.
std::string found(const json& j) {
    return std::string("found ") + (j.is_number() ? "a number"
                                    : j.is_string() ? "a string"
                                    : j.is_boolean() ? (j.get<bool>() ? "true" : "false")
                                    : j.is_null() ? "null"
                                    : j.is_array() ? "an array"
                                                   : "an object");
}

// Refusing unknown keys makes a misspelt optional field an error; otherwise it would be dropped
// and the default used without notice. Missing keys are not checked here, so callers test their
// required fields themselves.
void expect_object(const json& j, const std::string& place, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) fail(place, "expected an object, " + found(j));
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* name : allowed) known = known || it.key() == name;
        if (!known) fail(place, "unknown field \"" + it.key() + "\"");
    }
}

// Whole numbers are accepted in either JSON spelling: 3 and 3.0 both give 3, while 3.5 is refused.
// Both bounds are inclusive.
long long get_integer(const json& j, const std::string& place, long long low, long long high) {
    long long v = 0;
    if (j.is_number_integer()) {
        v = j.get<long long>();
        // An unsigned value above the signed range would turn negative in the conversion:
        // 18446744073709551615 becomes -1 and would pass the range check at the end. So it is
        // compared as unsigned first, which needs a `high` that is not negative.
        if (j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(high))
            fail(place, "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        if (d != std::trunc(d)) fail(place, "expected an integer, found " + j.dump());
        // The range has to be checked while the value is still a double, since casting a double
        // that does not fit, such as 1e300, to long long is undefined.
        if (d < static_cast<double>(low) || d > static_cast<double>(high))
            fail(place, "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        v = static_cast<long long>(d);
    } else {
        fail(place, "expected an integer, " + found(j));
    }
    if (v < low || v > high)
        fail(place, "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    return v;
}

// Limits the value to 32 bits before the cast, so 4294967295 is refused rather than wrapped to -1.
int get_int(const json& j, const std::string& place) {
    return static_cast<int>(get_integer(j, place, INT32_MIN, INT32_MAX));
}

// Only the JSON literals count; 0, 1 and "true" in quotes are refused.
bool get_bool(const json& j, const std::string& place) {
    if (!j.is_boolean()) fail(place, "expected true or false, " + found(j));
    return j.get<bool>();
}

// A text that goes to the plug-in: it must survive code page 932 both ways.
std::string get_text(const json& j, const std::string& place) {
    if (!j.is_string()) fail(place, "expected a string, " + found(j));
    const std::string& s = j.get_ref<const std::string&>();
    if (s.find('\0') != std::string::npos) fail(place, "contains a zero character");
    bool same = false;
    try {
        // A character that the code page lacks shows up in one of two ways: the conversion throws,
        // which leaves `same` false, or the text comes back changed and the comparison fails.
        same = sim::to_utf8(sim::to_cp932(s)) == s;
    } catch (const std::exception&) {
    }
    if (!same) fail(place, "\"" + s + "\" cannot be written in code page 932");
    return s;
}

// The length must match N exactly; a short array is not padded. A bad element is reported with its
// own index, for example global_matrix[5].
template <size_t N>
std::array<float, N> get_floats(const json& j, const std::string& place) {
    if (!j.is_array() || j.size() != N)
        fail(place, "expected an array of " + std::to_string(N) + " numbers, " +
                        (j.is_array() ? "found " + std::to_string(j.size()) + " elements" : found(j)));
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = get_float(j[i], item(place, i));
    return out;
}

// Takes hex after 0x or 0X, and otherwise decimal. A bare "0x" is too short to count as hex, so it
// is checked as decimal and fails on the x.
uint32_t get_stream_id(const std::string& key, const std::string& place) {
    bool hex = key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X');
    std::string digits = hex ? key.substr(2) : key;
    // Eight hex or ten decimal digits fit easily into 64 bits, so strtoull below cannot overflow.
    // Ten decimal digits can still exceed 32 bits, as 4294967296 does, and the later comparison
    // with 0xFFFFFFFF catches that.
    bool good = !digits.empty() && digits.size() <= (hex ? 8u : 10u);
    // The cast to unsigned char is needed because keys may hold bytes above 127, and the cctype
    // functions are undefined for negative values.
    for (char c : digits) good = good && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
    // The base is given outright, so a leading zero does not mean octal: "010" is stream 10.
    unsigned long long v = good ? std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10) : 0;
    if (!good || v > 0xFFFFFFFFull)
        fail(place, "\"" + key + "\" is no stream id (write it as 0x40000013)");
    return static_cast<uint32_t>(v);
}

// A wrong character is reported ahead of an odd digit count, so the message points at the stray
// character itself.
std::vector<uint8_t> get_hex(const json& j, const std::string& place) {
    if (!j.is_string()) fail(place, "expected a string of hex bytes, " + found(j));
    sim::hex_reading r = sim::read_hex(j.get_ref<const std::string&>());
    if (r.bad_digit) fail(place, std::string("'") + *r.bad_digit + "' is no hex digit");
    if (r.odd) fail(place, "odd number of hex digits");
    // A member of a local is not moved by a plain return, so without std::move the byte vector
    // would be copied.
    return std::move(r.bytes);
}

// An absent key leaves the member as motion_description sets it up, so an empty object gives a
// default motion.
motion_description parse_motion(const json& j, const std::string& place) {
    expect_object(j, place, {"value", "min", "max", "keys", "first_point", "second_point"});
    motion_description m;
    if (j.contains("value")) m.value = get_float(j["value"], field(place, "value"));
    if (j.contains("min")) m.min = get_float(j["min"], field(place, "min"));
    if (j.contains("max")) m.max = get_float(j["max"], field(place, "max"));
    if (j.contains("keys")) {
        const json& keys = j["keys"];
        std::string kp = field(place, "keys");
        if (!keys.is_array()) fail(kp, "expected an array of [time, value] pairs, " + found(keys));
        for (size_t i = 0; i < keys.size(); ++i) {
            const json& k = keys[i];
            // The size must be known before k[0] and k[1] are read, because indexing a const json
            // array past its end is undefined.
            if (!k.is_array() || k.size() != 2)
                fail(item(kp, i), "expected a [time, value] pair, " +
                                      (k.is_array() ? "found " + std::to_string(k.size()) + " elements" : found(k)));
            // Times are compared after rounding to float, as they will be stored. 16777216
            // followed by 16777217 is refused, because both become the float 16777216. The negated
            // comparison below also refuses a "nan" time after the first pair.
            const float time = get_float(k[0], item(item(kp, i), 0));
            // The host keeps key points in time order, one per time.
            if (i > 0 && !(time > m.keys.back().first))
                fail(item(item(kp, i), 0), "key point times must increase, found " + k[0].dump() + " after " +
                                               keys[i - 1][0].dump());
            m.keys.emplace_back(time, get_float(k[1], item(item(kp, i), 1)));
        }
    }
    if (j.contains("first_point")) m.first_point = get_floats<3>(j["first_point"], field(place, "first_point"));
    if (j.contains("second_point")) m.second_point = get_floats<3>(j["second_point"], field(place, "second_point"));
    return m;
}


// Masks are combined with OR, so naming a flag twice changes nothing and an empty array gives 0.
int32_t parse_flags(const json& f, const std::string& fp) {
    if (!f.is_array()) fail(fp, "expected an array of flag names, " + found(f));
    int32_t flags = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const child_flag* known = nullptr;
        if (f[i].is_string())
            for (const child_flag& n : child_flags)
                if (f[i].get_ref<const std::string&>() == n.name) known = &n;
        // An element that is not a string leaves `known` null just as an unknown name does, so
        // both get the same message with the accepted names, built from the table and thus in step
        // with it.
        if (!known) {
            std::string names;
            for (const child_flag& n : child_flags) names += std::string(names.empty() ? "" : ", ") + n.name;
            fail(item(fp, i), "expected a flag name (" + names + "), found " + f[i].dump());
        }
        flags |= known->mask;
    }
    return flags;
}

// A child's tag and record.
void parse_child_link(const json& j, const std::string& place, std::map<uint32_t, std::vector<uint8_t>>& streams) {
    // The caller must have checked that "child" is there; indexing a const json object with a
    // missing key is not allowed.
    const int32_t id = get_int(j["child"], field(place, "child"));
    child_record r;
    if (j.contains("parents")) {
        const json& p = j["parents"];
        const std::string pp = field(place, "parents");
        // The bound guards r.parents against being written past its end. Position decides the
        // slot, so [10, 0, 20] puts 10 in A, leaves B empty and puts 20 in C. Slots past the end
        // of the array keep the value the record starts with.
        if (!p.is_array() || p.size() > slot_count)
            fail(pp, "expected up to 5 parent ids (slots A to E, 0 for an empty slot), " +
                         (p.is_array() ? "found " + std::to_string(p.size()) : found(p)));
        for (size_t i = 0; i < p.size(); ++i) r.parents[i] = get_int(p[i], item(pp, i));
    }
    if (j.contains("formula")) {
        const json& f = j["formula"];
        const std::string fp = field(place, "formula");
        if (!f.is_string()) fail(fp, "expected a string, " + found(f));
        r.formula = f.get<std::string>();
        // child_link_json applies the same test before it writes a formula in readable form, so a
        // formula saved that way loads again. Changing the test on one side only would break this.
        if (!plain_formula(r.formula))
            fail(fp, "holds a character other than printable ASCII; write such a record in hex under "
                     "\"streams\"");
    }
    if (j.contains("flags")) r.flags = parse_flags(j["flags"], field(place, "flags"));
    // Tag and record are stored together, and only after the fields have passed their checks. The
    // writer likewise needs both before it uses the readable form.
    streams[child_tag_id] = encode_link_id(id);
    streams[child_record_id] = encode_child_record(r);
}

// A parent's tag and child list.
void parse_parent_link(const json& j, const std::string& place, std::map<uint32_t, std::vector<uint8_t>>& streams) {
    // As with a child, the caller has made sure the id key exists. Without "children" the list
    // stream is still written, holding an empty list.
    const int32_t id = get_int(j["parent"], field(place, "parent"));
    std::vector<int32_t> children;
    if (j.contains("children")) {
        const json& c = j["children"];
        const std::string cp = field(place, "children");
        if (!c.is_array()) fail(cp, "expected an array of child ids, " + found(c));
        for (size_t i = 0; i < c.size(); ++i) children.push_back(get_int(c[i], item(cp, i)));
    }
    streams[parent_tag_id] = encode_link_id(id);
    streams[child_list_id] = encode_child_list(children);
}

// The five streams, as the plug-in writes them, from a shape's "link": a
// child (tag and record), a parent (tag and child list) and the parent's
// state, each where its keys are given.
void parse_link(const json& j, const std::string& place, std::map<uint32_t, std::vector<uint8_t>>& streams) {
    expect_object(j, place, {"child", "parents", "formula", "flags", "parent", "children", "drag", "value"});
    if (j.contains("child")) {
        parse_child_link(j, place, streams);
    } else {
        // Without a child id there is no record to hold these fields. They would vanish silently,
        // so they are refused and the first one found is named.
        for (const char* key : {"parents", "formula", "flags"})
            if (j.contains(key)) fail(field(place, key), "belongs to a child, and \"child\" (its link id) is missing");
    }
    if (j.contains("parent"))
        parse_parent_link(j, place, streams);
    else if (j.contains("children"))
        fail(field(place, "children"), "belongs to a parent, and \"parent\" (its link id) is missing");
    // Either key alone creates the state stream and the other gets a default: {"value": 2.5} means
    // dragging on with 2.5, and {"drag": false} means dragging off with 0. With neither key no
    // state stream is made. This part does not depend on "parent".
    if (j.contains("drag") || j.contains("value")) {
        const bool drag = !j.contains("drag") || get_bool(j["drag"], field(place, "drag"));
        const float value = j.contains("value") ? get_float(j["value"], field(place, "value")) : 0.0f;
        streams[parent_state_id] = encode_parent_state({value, drag ? calc_while_dragging : 0});
    }
}

// One instance serves the whole scene. Its map of numbers is shared across sibling trees and
// recursion levels, which makes shape numbers unique in the file and not just among siblings.
struct shape_parser {
    std::map<int32_t, std::string> numbers;  // where each number was first given
    std::vector<std::string> warnings;

    // Top-level shapes come in with depth 1, so 200 levels are accepted and the 201st is refused.
    // A shape registers its number before its children are read, so a child cannot reuse a number
    // from its ancestors.
    shape_description parse(const json& j, const std::string& place, int depth) {
        stop_if_interrupted();
        if (depth > max_depth) fail(place, "shapes nested deeper than " + std::to_string(max_depth) + " levels");
        expect_object(j, place, {"name", "number", "type", "kind", "motion", "global_matrix", "local_matrix",
                                 "transformation", "link", "streams", "children"});
        shape_description s;
        if (!j.contains("name")) fail(place, "required field \"name\" missing");
        s.name = get_text(j["name"], field(place, "name"));
        if (!j.contains("number")) fail(place, "required field \"number\" missing");
        s.number = get_int(j["number"], field(place, "number"));
        if (s.number == 0) fail(field(place, "number"), "must not be 0");
        // emplace leaves an existing entry alone and returns it, so on a duplicate `at` still
        // holds the earlier place and the message can name both shapes.
        auto [at, fresh] = numbers.emplace(s.number, place);
        if (!fresh) fail(field(place, "number"), std::to_string(s.number) + " is already the number of " + at->second);
        if (j.contains("type")) s.type = get_int(j["type"], field(place, "type"));
        if (j.contains("kind")) s.kind = get_int(j["kind"], field(place, "kind"));
        // Three cases differ here: an absent key gives the default motion if this type and kind
        // have one, null means no motion at all, and an object is parsed. Type and kind must
        // therefore be read before this point.
        if (!j.contains("motion")) {
            if (has_default_motion(s.type, s.kind)) s.motion = motion_description{};
        } else if (!j["motion"].is_null()) {
            s.motion = parse_motion(j["motion"], field(place, "motion"));
        }
        if (j.contains("global_matrix")) s.global_matrix = get_floats<16>(j["global_matrix"], field(place, "global_matrix"));
        if (j.contains("local_matrix")) s.local_matrix = get_floats<16>(j["local_matrix"], field(place, "local_matrix"));
        if (j.contains("transformation"))
            s.transformation = get_floats<16>(j["transformation"], field(place, "transformation"));
        if (j.contains("streams")) {
            const json& streams = j["streams"];
            std::string sp = field(place, "streams");
            if (!streams.is_object()) fail(sp, "expected an object of stream id: hex bytes, " + found(streams));
            for (auto it = streams.begin(); it != streams.end(); ++it) {
                std::string ip = field(sp, it.key());
                uint32_t id = get_stream_id(it.key(), ip);
                // Differently spelt keys can name one stream: "0x10" and "16" are separate JSON
                // keys but both mean id 16. Without this check the later one would replace the
                // earlier.
                if (s.streams.count(id)) fail(ip, "stream given twice");
                s.streams[id] = get_hex(it.value(), ip);
                // 40000013 without 0x is another stream than the child record.
                if (!is_link_stream(id) && it.key().size() == 8 && it.key().rfind("0x", 0) != 0 &&
                    is_link_stream(static_cast<uint32_t>(std::strtoul(it.key().c_str(), nullptr, 16))))
                    warnings.push_back(ip + ": read as the decimal id " + it.key() +
                                       ", which the plug-in never reads; its link stream is 0x" + it.key());
            }
        }
        // The link goes into a map of its own first, so that a stream also present under "streams"
        // is noticed and refused instead of overwritten.
        if (j.contains("link")) {
            const std::string lp = field(place, "link");
            std::map<uint32_t, std::vector<uint8_t>> link;
            parse_link(j["link"], lp, link);
            for (auto& [id, bytes] : link) {
                char key[16];
                // The message shows the id as eight hex digits, the form shape_json writes, even
                // if the file spelt it in decimal under "streams".
                std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(id));
                if (s.streams.count(id))
                    fail(field(field(place, "streams"), key), "is also given by \"link\"");
                s.streams[id] = std::move(bytes);
                // Once merged, the bytes look like any others in s.streams; from_link keeps the
                // record of which ids came from the readable form.
                s.from_link.insert(id);
            }
        }
        if (j.contains("children")) {
            const json& children = j["children"];
            std::string cp = field(place, "children");
            if (!children.is_array()) fail(cp, "expected an array of shapes, " + found(children));
            // The recursion stays in the same parser object, so numbers and warnings from the
            // children gather in the same place as those of their parent.
            for (size_t i = 0; i < children.size(); ++i) s.children.push_back(parse(children[i], item(cp, i), depth + 1));
        }
        return s;
    }
};

// Absent keys leave the host_description member untouched, so an empty object describes the
// default host.
host_description parse_host(const json& j, const std::string& place) {
    expect_object(j, place, {"version", "japanese", "rate", "scale", "frames", "time", "bake_switch", "preferences"});
    host_description h;
    if (j.contains("version")) h.version = get_int(j["version"], field(place, "version"));
    if (j.contains("japanese")) h.japanese = get_bool(j["japanese"], field(place, "japanese"));
    if (j.contains("rate")) h.rate = get_int(j["rate"], field(place, "rate"));
    if (j.contains("scale")) h.scale = get_float(j["scale"], field(place, "scale"));
    if (j.contains("frames")) h.frames = get_int(j["frames"], field(place, "frames"));
    if (j.contains("time")) h.time = get_float(j["time"], field(place, "time"));
    if (j.contains("bake_switch")) h.bake_switch = get_bool(j["bake_switch"], field(place, "bake_switch"));
    // null and a missing key both leave preferences unset. An object sets them, even an empty one:
    // {} gives false for both options, which is not the same as unset. save_scene writes null for
    // the unset case.
    if (j.contains("preferences") && !j["preferences"].is_null()) {
        const json& p = j["preferences"];
        std::string pp = field(place, "preferences");
        expect_object(p, pp, {"use_beta_functions", "optimize_calculation"});
        std::pair<bool, bool> v{false, false};
        if (p.contains("use_beta_functions")) v.first = get_bool(p["use_beta_functions"], field(pp, "use_beta_functions"));
        if (p.contains("optimize_calculation"))
            v.second = get_bool(p["optimize_calculation"], field(pp, "optimize_calculation"));
        h.preferences = v;
    }
    return h;
}

// A plain string answers a question; an object answers a dialog and may fill in its items. The
// kind is set from the JSON form alone, not checked against what the step will ask.
sim::answer parse_answer(const json& j, const std::string& place) {
    sim::answer a;
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s != "ok" && s != "cancel") fail(place, "expected \"ok\" or \"cancel\", found \"" + s + "\"");
        a.kind = sim::answer::question;
        a.ok = s == "ok";
        return a;
    }
    // expect_object would refuse a non-object too, but this message can list the accepted forms.
    if (!j.is_object()) fail(place, "expected \"ok\", \"cancel\" or {\"dialog\": ...}, " + found(j));
    expect_object(j, place, {"dialog", "items"});
    a.kind = sim::answer::dialog;
    if (!j.contains("dialog")) fail(place, "required field \"dialog\" missing");
    const json& d = j["dialog"];
    if (!d.is_string() || (d.get_ref<const std::string&>() != "ok" && d.get_ref<const std::string&>() != "cancel"))
        fail(field(place, "dialog"), "expected \"ok\" or \"cancel\"");
    a.ok = d.get_ref<const std::string&>() == "ok";
    if (j.contains("items")) {
        const json& items = j["items"];
        std::string ip = field(place, "items");
        if (!items.is_object()) fail(ip, "expected an object of item number: value, " + found(items));
        for (auto it = items.begin(); it != items.end(); ++it) {
            const std::string& key = it.key();
            std::string vp = field(ip, key);
            // At most four digits means at most 9999, so atoi below cannot overflow, and with
            // digits only a sign or a space cannot slip in.
            bool digits = !key.empty() && key.size() <= 4;
            for (char c : key) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (!digits) fail(vp, "\"" + key + "\" is no item number");
            int index = std::atoi(key.c_str());
            // The JSON type decides what is stored: true is a switch, 2 is a choice number and "2"
            // in quotes is a text. Numbers must be whole, and texts must pass the code page check.
            const json& v = it.value();
            if (v.is_boolean())
                a.items[index] = v.get<bool>();
            else if (v.is_number())
                a.items[index] = get_int(v, vp);
            else if (v.is_string())
                a.items[index] = get_text(v, vp);
            else
                fail(vp, "expected true/false, a choice number or a text, " + found(v));
        }
    }
    return a;
}

// The table is read in both directions: parse_step goes from key to action and action_key from
// action to key.
struct action_name {
    const char* key;
    action kind;
};
// A new action needs an entry here, a case in the switch of parse_step and its name in the "no
// action" message there, which is written out by hand. The key "delete" maps to `remove` because
// delete is a C++ keyword.
constexpr action_name actions[] = {
    {"set", action::set},       {"drag", action::drag},     {"time", action::time},
    {"play", action::play},     {"invoke", action::invoke}, {"select", action::select},
    {"copy", action::copy},     {"delete", action::remove}, {"rename", action::rename},
    {"preferences", action::preferences}, {"start_up", action::start_up},
};

// The result holds at least one number. With `list` set, a single number and an array are both
// taken, so 5 and [5] give the same; without it an array reaches get_int and is refused as not an
// integer.
std::vector<int32_t> get_numbers(const json& j, const std::string& place, bool list) {
    std::vector<int32_t> out;
    if (list && j.is_array()) {
        if (j.empty()) fail(place, "expected at least one shape number");
        for (size_t i = 0; i < j.size(); ++i) out.push_back(get_int(j[i], item(place, i)));
    } else {
        out.push_back(get_int(j, place));
    }
    return out;
}

// A step is recognised by which action key it holds. The allowed fields depend on that action, so
// the check for unknown fields has to wait until the action is known.
step_description parse_step(const json& j, const std::string& place) {
    if (!j.is_object()) fail(place, "expected an object, " + found(j));
    step_description s;
    // Place and compact JSON text stay with the step, so it can still be named and shown after the
    // json tree is gone.
    s.place = place;
    s.text = j.dump();
    const action_name* which = nullptr;
    // The loop goes on after a match so that a second action is noticed. The two are named in
    // table order, not in file order.
    for (const action_name& a : actions) {
        if (!j.contains(a.key)) continue;
        if (which) fail(place, std::string("two actions in one step: \"") + which->key + "\" and \"" + a.key + "\"");
        which = &a;
    }
    if (!which)
        fail(place, "no action (set, drag, time, play, invoke, select, copy, delete, rename, preferences, start_up)");
    s.kind = which->kind;
    std::string ap = field(place, which->key);
    const json& v = j[which->key];
    switch (s.kind) {
    case action::set:
    case action::drag:
        // Each case lists its own fields, so a "value" is accepted here but refused in a play or
        // copy step.
        expect_object(j, place, {which->key, "value", "answers"});
        s.numbers = get_numbers(v, ap, false);
        if (!j.contains("value")) fail(place, "required field \"value\" missing");
        s.value = get_float(j["value"], field(place, "value"));
        break;
    case action::time:
        expect_object(j, place, {which->key, "answers"});
        s.value = get_float(v, ap);
        break;
    case action::play:
        expect_object(j, place, {which->key, "answers"});
        if (!v.is_array() || v.size() != 2) fail(ap, "expected [first frame, last frame]");
        s.first = get_int(v[0], item(ap, 0));
        s.last = get_int(v[1], item(ap, 1));
        break;
    case action::invoke:
    case action::remove:
        expect_object(j, place, {which->key, "answers"});
        s.numbers = get_numbers(v, ap, false);
        break;
    case action::select:
    case action::copy:
        expect_object(j, place, {which->key, "answers"});
        s.numbers = get_numbers(v, ap, true);
        break;
    case action::rename:
        expect_object(j, place, {which->key, "name", "answers"});
        s.numbers = get_numbers(v, ap, false);
        if (!j.contains("name")) fail(place, "required field \"name\" missing");
        s.name = get_text(j["name"], field(place, "name"));
        break;
    case action::preferences:
    case action::start_up:
        expect_object(j, place, {which->key, "answers"});
        // These actions take no argument and true merely marks them. A false is refused, since it
        // could be misread as a step that does nothing.
        if (!v.is_boolean() || !v.get<bool>()) fail(ap, "expected true");
        break;
    }
    // Answers are accepted for any action and kept in file order.
    if (j.contains("answers")) {
        const json& answers = j["answers"];
        std::string lp = field(place, "answers");
        if (!answers.is_array()) fail(lp, "expected an array of answers, " + found(answers));
        for (size_t i = 0; i < answers.size(); ++i) s.answers.push_back(parse_answer(answers[i], item(lp, i)));
    }
    return s;
}

} // namespace

// Numbers, or "inf", "-inf", "nan": a run can leave such values in a joint
// (a widened limit), and a saved scene must load again.
float scene_format::get_float(const json& j, const std::string& place) {
    // Just these three spellings are taken from a string; a quoted number such as "1.5" is
    // refused. The writer produces the same three in float_json and calls this function to test a
    // value it is about to save.
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "inf") return INFINITY;
        if (s == "-inf") return -INFINITY;
        if (s == "nan") return NAN;
        fail(place, "expected a number (or \"inf\", \"-inf\", \"nan\"), found \"" + s + "\"");
    }
    if (!j.is_number()) fail(place, "expected a number, " + found(j));
    double d = j.get<double>();
    // Up to half a unit above the largest float still reads as that float
    // (its shortest text, 3.4028235e+38, lies there).
    if (!(std::fabs(d) < 0x1.ffffffp127)) fail(place, "out of range for a 32-bit float: " + j.dump());
    // Values in the narrow band above FLT_MAX are pinned by hand, so the result does not depend on
    // how a cast would round: 3.4028235e+38 gives FLT_MAX, while 3.4028236e+38 has already been
    // refused above.
    if (std::fabs(d) > FLT_MAX) return d < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(d);
}

// Falls back to "?" for a value without a table entry, so the result is never null.
const char* action_key(action kind) {
    for (const action_name& a : actions)
        if (a.kind == kind) return a.key;
    return "?";
}

// Reader and writer both rely on this rule: the reader fills in a motion where the key is missing,
// and the writer puts null where such a shape has none. If they disagreed, a saved shape could
// gain or lose its motion on loading.
bool has_default_motion(int type, int kind) { return type == shape_type_part && !is_non_joint(kind); }

// Syntax errors are placed by line and column; once the text is valid JSON, errors are placed by
// field. The first error ends the reading, so no partial scene is returned.
scene_description parse_scene(const std::string& text) {
    json j;
    try {
        // Comments (// and /* */) are allowed: a scene is written by hand.
        j = json::parse(
            text, [](int, json::parse_event_t, json&) { return stop_if_interrupted(), true; }, true, true);
    } catch (const json::parse_error& e) {
        // Place the error by line and column from the byte it stopped at.
        size_t stop = e.byte > 0 ? std::min<size_t>(e.byte - 1, text.size()) : 0;
        size_t line = 1, column = 1;
        for (size_t i = 0; i < stop; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        // The library's message starts with its own tag and position. The part after the first ":
        // " that follows "parse error" is kept, so the position is not given twice; if that
        // pattern is missing, the whole message is used.
        std::string m = e.what();
        size_t at = m.find("parse error");
        size_t colon = at == std::string::npos ? std::string::npos : m.find(": ", at);
        std::string why = colon == std::string::npos ? m : m.substr(colon + 2);
        fail("line " + std::to_string(line) + ", column " + std::to_string(column), "JSON " + why);
    } catch (const json::exception& e) {
        // A number too large for a double (1e400): the library names the
        // number, not its place.
        std::string m = e.what();
        // Cuts the bracketed exception tag off the front, or keeps the full message if there is
        // none.
        size_t tag = m.find("] ");
        fail("", "JSON " + (tag == std::string::npos ? m : m.substr(tag + 2)));
    }
    // The three sections are optional, but the root must be an object; {} loads as a scene with a
    // default host and no shapes or steps.
    expect_object(j, "", {"host", "shapes", "steps"});
    scene_description scene;
    if (j.contains("host")) scene.host = parse_host(j["host"], "host");
    if (j.contains("shapes")) {
        const json& shapes = j["shapes"];
        if (!shapes.is_array()) fail("shapes", "expected an array of shapes, " + found(shapes));
        // The parser is created outside the loop because its map must see the numbers of all
        // top-level shapes and their children.
        shape_parser parser;
        for (size_t i = 0; i < shapes.size(); ++i) scene.shapes.push_back(parser.parse(shapes[i], item("shapes", i), 1));
        scene.warnings = parser.warnings;
    }
    if (j.contains("steps")) {
        const json& steps = j["steps"];
        if (!steps.is_array()) fail("steps", "expected an array of steps, " + found(steps));
        for (size_t i = 0; i < steps.size(); ++i) scene.steps.push_back(parse_step(steps[i], item("steps", i)));
    }
    // This check takes the complete shape list, so it must come after the last shape is read. Its
    // findings are added behind the parser's warnings and do not stop the loading.
    for (std::string& w : check_link_streams(scene.shapes)) scene.warnings.push_back(std::move(w));
    return scene;
}

// The errors raised here have an empty place, as they concern the file as a whole and not a field
// in it.
scene_description load_scene(const std::string& path) {
    std::error_code ec;
    // Folders are caught first to give a clear message. With the error_code overload a missing
    // path does not throw; it yields false and is reported by the read below.
    if (std::filesystem::is_directory(files::path_of(path), ec)) fail("", "is a folder, not a scene file");
    const std::optional<std::string> text = files::read_file(path);
    // errno still has to hold the reason from the failed read, so no other call should come
    // between the two lines.
    if (!text) fail("", std::string("cannot open the file (") + std::strerror(errno) + ")");
    return parse_scene(*text);
}

} // namespace tendrel::run
