// Scene files of `tendrel run`: reading, writing, and the way into and out
// of the simulated host.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "links/codec.h"
#include "simhost/sim.h"
#include "tools/run/run_formulas.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {
namespace {

// Every field of the schema with a value other than its default, plus the
// values a run can leave behind that plain JSON numbers cannot hold.
const char* const full_scene = R"({
  "host": { "version": 32537, "japanese": true, "rate": 24, "scale": 0.5, "frames": 48, "time": 2.5,
            "bake_switch": false, "preferences": { "use_beta_functions": true, "optimize_calculation": false } },
  "shapes": [
    { "name": "腕[parent] 12", "number": 11, "kind": 3,
      "motion": { "value": 0.1, "min": "-inf", "max": "inf", "keys": [[0, -0.5], [2.25, 1e-7]],
                  "first_point": [1, 2, 3], "second_point": [-1, 0.25, "nan"] },
      "global_matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1],
      "streams": { "0x40000010": "0c000000", "0x40000011": "0B000000", "0x40000014": "" },
      "children": [
        { "name": "Hand[child] 12", "number": 12, "motion": null,
          "local_matrix": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1],
          "transformation": [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
          "streams": { "1073741842": "0c 00 00 00" } },
        { "name": "Box", "number": -7, "type": 1, "kind": 100 }
      ] },
    { "name": "", "number": 2147483647, "kind": 1, "motion": { "value": 5 } }
  ],
  "steps": [ { "start_up": true } ]
})";

// Samples each kind of value in full_scene instead of comparing the whole scene, so a failure
// points at one field. The ASSERT lines guard the indexing and the motion access that follow them,
// because reading a missing element would end the run instead of failing the test.
TEST(RunScene, ReadsEveryField) {
    scene_description s = parse_scene(full_scene);
    EXPECT_EQ(s.host.version, 32537);
    EXPECT_TRUE(s.host.japanese);
    EXPECT_EQ(s.host.rate, 24);
    EXPECT_EQ(s.host.time, 2.5f);
    EXPECT_EQ(s.host.preferences, std::make_pair(true, false));
    ASSERT_EQ(s.shapes.size(), 2u);
    const shape_description& arm = s.shapes[0];
    EXPECT_EQ(arm.name, "腕[parent] 12");
    EXPECT_EQ(arm.kind, 3);
    ASSERT_TRUE(arm.motion);
    // Compared with the float literal: the double 0.1 is a different number from 0.1f, so a double
    // on the right side would never match the stored value.
    EXPECT_EQ(arm.motion->value, 0.1f);
    // The text "-inf" stands in for a number here. isinf is true for both infinities, so the sign
    // is checked as well.
    EXPECT_TRUE(std::isinf(arm.motion->min) && arm.motion->min < 0);
    // A NaN compares unequal even to itself, so EXPECT_EQ could not confirm this one.
    EXPECT_TRUE(std::isnan(arm.motion->second_point[2]));
    ASSERT_EQ(arm.motion->keys.size(), 2u);
    EXPECT_EQ(arm.motion->keys[1], std::make_pair(2.25f, 1e-7f));
    // Matrices are flat lists of 16 numbers in file order. Index 12 is the first number of the
    // fourth group, the 10 of "10, 20, 30, 1".
    EXPECT_EQ(arm.global_matrix[12], 10.f);
    // The file writes this stream as "0B000000" with a capital digit. The bytes 0b 00 00 00 are
    // the int32 11 with its low byte first, which is what encode_link_id(11) has to give.
    EXPECT_EQ(arm.streams.at(parent_tag_id), encode_link_id(11));
    // An empty string makes a stream of zero bytes, not an absent one: at() would throw if the id
    // had been dropped.
    EXPECT_TRUE(arm.streams.at(parent_state_id).empty());
    ASSERT_EQ(arm.children.size(), 2u);
    EXPECT_FALSE(arm.children[0].motion) << "motion: null takes the joint's motion away";
    // The key 1073741842 is 0x40000012. Its bytes are written with spaces between them, which the
    // hex reader has to skip.
    EXPECT_EQ(arm.children[0].streams.count(child_tag_id), 1u) << "stream ids may be written in decimal";
    EXPECT_FALSE(arm.children[1].motion) << "kind 100 is no joint: no motion by default";
    EXPECT_EQ(arm.children[1].type, 1);
    ASSERT_TRUE(s.shapes[1].motion) << "an explicit motion also on a part of kind 1";
    // Only "value" is given for this motion, so the limits still come from the defaults. A partial
    // motion is filled up field by field.
    EXPECT_EQ(s.shapes[1].motion->min, -180.f);
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].kind, action::start_up);
}

TEST(RunScene, DefaultsForEveryOmittedField) {
    // Two shapes are needed because the motion default depends on the kind: J omits the kind and
    // gets kind 2 with a motion, while P says kind 0 and gets none.
    scene_description s = parse_scene(R"({"shapes": [{"name": "J", "number": 1}, {"name": "P", "number": 2, "kind": 0}]})");
    EXPECT_EQ(s.host.version, 40000);
    EXPECT_FALSE(s.host.japanese);
    EXPECT_EQ(s.host.rate, 30);
    EXPECT_EQ(s.host.scale, 1.f);
    EXPECT_EQ(s.host.frames, 30);
    EXPECT_EQ(s.host.time, 0.f);
    EXPECT_TRUE(s.host.bake_switch);
    EXPECT_FALSE(s.host.preferences);
    const shape_description& j = s.shapes[0];
    EXPECT_EQ(j.type, 2);
    EXPECT_EQ(j.kind, 2);
    ASSERT_TRUE(j.motion);
    EXPECT_EQ(j.motion->min, -180.f);
    EXPECT_EQ(j.motion->max, 180.f);
    EXPECT_TRUE(j.motion->keys.empty());
    // An omitted matrix reads as the identity, not as sixteen zeros, which would collapse the
    // shape to a point.
    EXPECT_EQ(j.global_matrix, identity);
    EXPECT_FALSE(s.shapes[1].motion);
    // The top level has no required field, so an empty object is a valid scene without shapes.
    EXPECT_TRUE(parse_scene("{}").shapes.empty());
}

// Load, save, load gives the same scene; and through the simulated host
// (build, capture) nothing is lost either.
TEST(RunScene, RoundTripThroughFileAndHost) {
    // The scene goes two ways, through text and through the simulated host, and both are held
    // against the same first parse and the same saved text. A field lost by save_scene,
    // build_scene or capture_scene therefore shows up in one of the two halves.
    scene_description first = parse_scene(full_scene);
    std::string saved = save_scene(first);
    scene_description second = parse_scene(saved);
    // The first scene has a step and the second has none, so same_scene must leave steps out of
    // its comparison. It must also take a NaN as equal to a NaN, since second_point holds one.
    EXPECT_TRUE(same_scene(first, second)) << saved;
    EXPECT_TRUE(second.steps.empty()) << "a saved scene has no steps";
    // Saving what was just loaded must give the identical text. This catches changes of number
    // format or field order that same_scene would not see.
    EXPECT_EQ(save_scene(second), saved);

    sim::scene sc;
    // Puts the described shapes into the host scene, nested children included; the checks below
    // read them back from sc by their numbers.
    build_scene(first, sc);
    scene_description captured = capture_scene(sc);
    EXPECT_TRUE(same_scene(first, captured)) << save_scene(captured);
    // The capture is also compared as text, so the host path must keep the float digits, the empty
    // stream and the infinities just as the file path does.
    EXPECT_EQ(save_scene(captured), saved);

    // The tag streams are the plug-in's: owned by its attribute component.
    EXPECT_EQ(sc.by_number(11)->stream_owner(parent_tag_id), tag_owner);
    // This is the child list, and it has owner 0 although the parent tag next to it belongs to
    // tag_owner. The owner has to be chosen per stream id, not per shape.
    EXPECT_EQ(sc.by_number(11)->stream_owner(0x40000010), 0);
    EXPECT_EQ(sc.by_number(12)->name_utf8(), "Hand[child] 12");
    // The host label holds code page 932 bytes while scene files are UTF-8, so the Japanese name
    // is compared after conversion. The line before it checks the way back to UTF-8.
    EXPECT_EQ(sc.by_number(11)->label, sim::to_cp932("腕[parent] 12"));
    EXPECT_TRUE(sc.problems().empty());
}

TEST(RunScene, SavedNumbersAreShortAndExact) {
    // Each number is picked for a rounding edge. 16777217 is 2^24 + 1, which no float can hold: it
    // lies halfway between two floats and goes to the even one, 16777216. 0.3333333432674408 is
    // the float nearest to a third, for which eight digits are enough.
    scene_description s = parse_scene(R"({"shapes": [{"name": "J", "number": 1,
        "motion": {"value": 0.1, "min": -0.0, "max": 16777217, "keys": [[0.3333333432674408, 1e30]]}},
        {"name": "K", "number": 2, "motion": {"min": -3.4028234663852886e38, "max": 3.4028234663852886e38}}]})");
    std::string saved = save_scene(s);
    // The comma belongs to the searched text: without it 0.10000000149, the same float written
    // with a double's digits, could not be told from 0.1 by its first characters.
    EXPECT_NE(saved.find("\"value\": 0.1,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"min\": -0.0,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"max\": 16777216,"), std::string::npos) << "the float nearest to 16777217\n" << saved;
    EXPECT_NE(saved.find("[[0.33333334, 1e+30]]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"max\": 3.4028235e+38,"), std::string::npos) << "the largest float, as short as it goes\n"
                                                                           << saved;
    // Reading the saved text is a test of its own: 3.4028235e+38 as a double is slightly above the
    // largest float and only rounds down to it. A range check that compared the double with the
    // float maximum would reject the tool's own output.
    scene_description again = parse_scene(saved);
    EXPECT_TRUE(same_scene(s, again));
    // -0.0 == 0.0 is true, so an equality check could not notice a lost sign. signbit can.
    EXPECT_TRUE(std::signbit(again.shapes[0].motion->min));
}

// One input that must be refused, with the place and message expected for it.
struct bad_case {
    const char* text;
    // Either a line and column, for text that is no JSON, or the path of the field, such as
    // shapes[1].children[0].number. It is empty when the fault concerns the document as a whole.
    // Compared in full, unlike the message.
    const char* place;
    const char* what;  // the start of the message
};

TEST(RunScene, BadInputNamesThePlace) {
    // Grouped by syntax, host, shapes, streams, links and steps. Columns count from 1: in
    // {"shapes": [} the stray brace is the 13th character. Numbers are tried just past their
    // limit, such as 2147483648, one more than an int32 holds. Shape numbers are unique over the
    // whole tree, so a nested child may not reuse the 5 of shapes[0]. Stream ids are compared by
    // value, which makes "0x10" and "16" the same stream given twice.
    const bad_case cases[] = {
        {"{\"shapes\": [}", "line 1, column 13", "JSON syntax error"},
        {"{\n  \"host\": {\n    \"rate\": 30,,\n", "line 3, column 16", "JSON syntax error"},
        {"", "line 1, column 1", "JSON"},
        {"[]", "", "expected an object, found an array"},
        {R"({"host": {"scale": 1e400}})", "", "JSON number overflow parsing '1e400'"},
        {R"({"shape": []})", "", "unknown field \"shape\""},
        {R"({"host": {"rate": "30"}})", "host.rate", "expected an integer, found a string"},
        {R"({"host": {"rate": 2.5}})", "host.rate", "expected an integer, found 2.5"},
        {R"({"host": {"frames": 2147483648}})", "host.frames", "out of range"},
        {R"({"host": {"scale": 1e39}})", "host.scale", "out of range for a 32-bit float"},
        {R"({"host": {"preferences": {"beta": true}}})", "host.preferences", "unknown field \"beta\""},
        {R"({"host": {"japanese": 1}})", "host.japanese", "expected true or false, found a number"},
        {R"({"shapes": {}})", "shapes", "expected an array of shapes"},
        {R"({"shapes": [{"number": 1}]})", "shapes[0]", "required field \"name\" missing"},
        {R"({"shapes": [{"name": "A"}]})", "shapes[0]", "required field \"number\" missing"},
        {R"({"shapes": [{"name": "A", "number": 0}]})", "shapes[0].number", "must not be 0"},
        {R"({"shapes": [{"name": "A", "number": 5}, {"name": "B", "number": 6, "children": [{"name": "C", "number": 5}]}]})",
         "shapes[1].children[0].number", "5 is already the number of shapes[0]"},
        {R"({"shapes": [{"name": "A", "number": 1, "colour": "red"}]})", "shapes[0]", "unknown field \"colour\""},
        {R"({"shapes": [{"name": 7, "number": 1}]})", "shapes[0].name", "expected a string, found a number"},
        {R"({"shapes": [{"name": "A🙂", "number": 1}]})", "shapes[0].name", "\"A🙂\" cannot be written in code page 932"},
        {R"({"shapes": [{"name": "A\u0000B", "number": 1}]})", "shapes[0].name", "contains a zero character"},
        {R"({"shapes": [{"name": "A", "number": 1, "children": [{"name": "B", "number": 2}, {"name": "C", "number": 3, "motion": {"keys": [[0, 0], [1]]}}]}]})",
         "shapes[0].children[1].motion.keys[1]", "expected a [time, value] pair, found 1 elements"},
        // The host keeps key points in time order, one per time.
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"keys": [[10, 100], [0, 0]]}}]})",
         "shapes[0].motion.keys[1][0]", "key point times must increase, found 0 after 10"},
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"keys": [[0, 0], [5, 1], [5, 2]]}}]})",
         "shapes[0].motion.keys[2][0]", "key point times must increase, found 5 after 5"},
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"keys": [[0, 0], ["nan", 1]]}}]})",
         "shapes[0].motion.keys[1][0]", "key point times must increase, found \"nan\" after 0"},
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"keys": {}}}]})", "shapes[0].motion.keys",
         "expected an array of [time, value] pairs"},
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"speed": 2}}]})", "shapes[0].motion",
         "unknown field \"speed\""},
        {R"({"shapes": [{"name": "A", "number": 1, "motion": {"first_point": [1, 2]}}]})",
         "shapes[0].motion.first_point", "expected an array of 3 numbers, found 2 elements"},
        {R"({"shapes": [{"name": "A", "number": 1, "global_matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, true]}]})",
         "shapes[0].global_matrix[15]", "expected a number, found true"},
        {R"({"shapes": [{"name": "A", "number": 1, "streams": {"0x4000001G": ""}}]})", "shapes[0].streams.0x4000001G",
         "\"0x4000001G\" is no stream id"},
        {R"({"shapes": [{"name": "A", "number": 1, "streams": {"0x40000013": "170"}}]})", "shapes[0].streams.0x40000013",
         "odd number of hex digits"},
        {R"({"shapes": [{"name": "A", "number": 1, "streams": {"0x40000013": "17 0x"}}]})",
         "shapes[0].streams.0x40000013", "'x' is no hex digit"},
        {R"({"shapes": [{"name": "A", "number": 1, "streams": {"0x10": "", "16": ""}}]})", "shapes[0].streams.16",
         "stream given twice"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"formula": "A"}}]})", "shapes[0].link.formula",
         "belongs to a child, and \"child\" (its link id) is missing"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"children": [2]}}]})", "shapes[0].link.children",
         "belongs to a parent, and \"parent\" (its link id) is missing"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"child": 1, "parents": [1, 2, 3, 4, 5, 6]}}]})",
         "shapes[0].link.parents", "expected up to 5 parent ids"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"child": 1, "flags": ["active", "limited"]}}]})",
         "shapes[0].link.flags[1]", "expected a flag name (active, max_limited, min_limited, delete_keys, initial, "
         "quiet, show_result, deleting), found \"limited\""},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"child": 1, "formula": "A\u00e9"}}]})",
         "shapes[0].link.formula", "holds a character other than printable ASCII"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"parent": 1, "drag": 1}}]})", "shapes[0].link.drag",
         "expected true or false"},
        {R"({"shapes": [{"name": "A", "number": 1, "link": {"child": 1, "kids": []}}]})", "shapes[0].link",
         "unknown field \"kids\""},
        {R"({"shapes": [{"name": "A", "number": 1, "streams": {"0x40000012": "01000000"}, "link": {"child": 1}}]})",
         "shapes[0].streams.0x40000012", "is also given by \"link\""},
        {R"({"steps": {}})", "steps", "expected an array of steps"},
        {R"({"steps": [{}]})", "steps[0]", "no action"},
        {R"({"steps": [{"set": 1, "drag": 1, "value": 2}]})", "steps[0]", "two actions in one step: \"set\" and \"drag\""},
        {R"({"steps": [{"set": 1}]})", "steps[0]", "required field \"value\" missing"},
        {R"({"steps": [{"set": 1, "value": 2, "name": "x"}]})", "steps[0]", "unknown field \"name\""},
        {R"({"steps": [{"invoke": "Arm"}]})", "steps[0].invoke", "expected an integer, found a string"},
        {R"({"steps": [{"copy": []}]})", "steps[0].copy", "expected at least one shape number"},
        {R"({"steps": [{"select": [1, "2"]}]})", "steps[0].select[1]", "expected an integer"},
        {R"({"steps": [{"play": [0]}]})", "steps[0].play", "expected [first frame, last frame]"},
        {R"({"steps": [{"time": "5"}]})", "steps[0].time", "expected a number"},
        {R"({"steps": [{"rename": 1}]})", "steps[0]", "required field \"name\" missing"},
        {R"({"steps": [{"preferences": false}]})", "steps[0].preferences", "expected true"},
        {R"({"steps": [{"invoke": 1, "answers": "ok"}]})", "steps[0].answers", "expected an array of answers"},
        {R"({"steps": [{"invoke": 1, "answers": ["yes"]}]})", "steps[0].answers[0]", "expected \"ok\" or \"cancel\""},
        {R"({"steps": [{"invoke": 1, "answers": [{"dialog": "yes"}]}]})", "steps[0].answers[0].dialog",
         "expected \"ok\" or \"cancel\""},
        {R"({"steps": [{"invoke": 1, "answers": [{"items": {}}]}]})", "steps[0].answers[0]",
         "required field \"dialog\" missing"},
        {R"({"steps": [{"invoke": 1, "answers": [{"dialog": "ok", "items": {"x": 1}}]}]})",
         "steps[0].answers[0].items.x", "\"x\" is no item number"},
        {R"({"steps": [{"invoke": 1, "answers": [{"dialog": "ok", "items": {"3": 1.5}}]}]})",
         "steps[0].answers[0].items.3", "expected an integer"},
        {R"({"steps": [{"invoke": 1, "answers": [{"dialog": "ok", "items": {"3": [1]}}]}]})",
         "steps[0].answers[0].items.3", "expected true/false, a choice number or a text"},
        {R"({"steps": [{"invoke": 1, "answers": [{"dialog": "ok", "button": 1}]}]})", "steps[0].answers[0]",
         "unknown field \"button\""},
    };
    // The trace puts the input text into every failure of this round. The checks inside are
    // non-fatal, so one wrong message does not hide the cases after it.
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_scene(c.text);
            // Reached only if parse_scene returned, since a refusal leaves the try block by the
            // exception.
            ADD_FAILURE() << "accepted";
        } catch (const scene_error& e) {
            EXPECT_EQ(e.place, c.place);
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // message may go on after the expected words, for example with the value that was
            // found.
            EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
        }
    }
}

// Lower case without separators, high half of the byte first, so 0x2e becomes "2e". The expected
// strings in the tables below have to be written the same way.
std::string hex(const std::vector<uint8_t>& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The first digit is made a string before the second is added: two chars joined by + would be
    // summed as integers.
    for (uint8_t x : b) out += std::string(1, digits[x >> 4]) + digits[x & 15];
    return out;
}

// Takes every stream of the shape, so comparing two of these maps also fails on a stream too many
// or too few. The text form makes gtest print readable bytes.
std::map<uint32_t, std::string> hex_streams(const shape_description& s) {
    std::map<uint32_t, std::string> out;
    for (const auto& [id, b] : s.streams) out[id] = hex(b);
    return out;
}

// A readable link gives the streams the plug-in itself writes: ids and
// lengths as int32, the formula's bytes, the initial record where a child
// says no more than its id.
TEST(RunScene, ReadableLinksAreTheStreamsThePluginWrites) {
    // A child record is seven int32 values, low byte first, and then the formula: flags, five
    // parent slots, formula length. For "A*1.5" that is 47000000 for the four flags, 65000000 for
    // parent 101, four empty slots, 05000000, and the five bytes 41 2a 31 2e 35. A 0 among the
    // parents keeps its slot, so [0, 9] puts 9 in the second one.
    const struct {
        const char* link;
        // The complete set expected, not a selection. A parent without "children" still gets an
        // empty child list, but a state stream appears only when "drag" or "value" is given. The
        // state is a float and an int32 of options: 2.5 is 00002040, and "drag": false leaves the
        // options at 0 where the default is 10000000.
        std::map<uint32_t, std::string> streams;
    } cases[] = {
        {R"({"child": 102, "parents": [101], "formula": "A*1.5", "flags": ["active", "max_limited", "min_limited", "show_result"]})",
         {{child_tag_id, "66000000"}, {child_record_id, "47000000650000000000000000000000000000000000000005000000412a312e35"}}},
        {R"({"child": 7})",  // as a joint becomes a child: the initial flags, formula "A"
         {{child_tag_id, "07000000"}, {child_record_id, "17000000000000000000000000000000000000000000000001000000" "41"}}},
        {R"({"child": -3, "parents": [0, 9], "formula": "", "flags": []})",
         {{child_tag_id, "fdffffff"}, {child_record_id, "00000000000000000900000000000000000000000000000000000000"}}},
        {R"({"parent": 101, "children": [102, 103]})", {{parent_tag_id, "65000000"}, {child_list_id, "6600000067000000"}}},
        {R"({"parent": 101, "children": []})", {{parent_tag_id, "65000000"}, {child_list_id, ""}}},
        {R"({"parent": 5, "drag": false, "value": 2.5})",
         {{parent_tag_id, "05000000"}, {child_list_id, ""}, {parent_state_id, "0000204000000000"}}},
        {R"({"value": -1})", {{parent_state_id, "000080bf10000000"}}},  // calc_while_dragging, as a missing state reads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The opening piece leaves the shape object unclosed after "link", and the closing piece
        // ends shape, list and scene.
        const scene_description s =
            parse_scene(std::string(R"({"shapes": [{"name": "J", "number": 1, "link": )") + c.link + "}]}");
        EXPECT_EQ(hex_streams(s.shapes[0]), c.streams);
    }
}

// Saved, a link is readable wherever that reads back to the same bytes;
// what is torn or unusual stays in hex, so that it survives unchanged.
TEST(RunScene, SavedLinksReadBackByteForByte) {
    // The readable form is used only where parsing it would rebuild the same bytes. A record that
    // claims 9 formula bytes but holds 3, options of 30000000 with a bit that "drag" cannot
    // express, or a NaN with extra bits set would all be altered by it. A state of the value alone
    // would grow from 4 bytes to 8.
    const struct {
        const char* what;
        const char* streams;
        // Each role is decided by itself. In the last case the one-byte parent tag stays in hex
        // together with its child list, while the state next to them is still written as "drag"
        // and "value".
        const char* link;  // the "link" line saved, or "" for none
    } cases[] = {
        {"a child", R"({"0x40000012": "66000000", "0x40000013": "47000000 65000000 00000000 00000000 00000000 00000000 03000000 412a32"})",
         R"("link": {"child": 102, "parents": [101], "formula": "A*2", "flags": ["active", "max_limited", "min_limited", "show_result"]})"},
        {"a parent and its state", R"({"0x40000010": "66000000", "0x40000011": "65000000", "0x40000014": "0000a040 10000000"})",
         R"("link": {"parent": 101, "children": [102], "drag": true, "value": 5})"},
        {"a flag beyond the named ones", R"({"0x40000012": "66000000", "0x40000013": "01010000 00000000 00000000 00000000 00000000 00000000 00000000"})", ""},
        {"a torn record", R"({"0x40000012": "66000000", "0x40000013": "47000000 65000000 00000000 00000000 00000000 00000000 09000000 412a32"})", ""},
        {"a formula byte outside ASCII", R"({"0x40000012": "66000000", "0x40000013": "01000000 00000000 00000000 00000000 00000000 00000000 01000000 82"})", ""},
        {"a record without its tag", R"({"0x40000013": "01000000 00000000 00000000 00000000 00000000 00000000 00000000"})", ""},
        {"a tag of 5 bytes", R"({"0x40000011": "6500000000", "0x40000010": "66000000"})", ""},
        {"a list with a remainder", R"({"0x40000011": "65000000", "0x40000010": "660000"})", ""},
        {"a state of the value alone", R"({"0x40000014": "0000a040"})", ""},
        {"a state with other options", R"({"0x40000014": "0000a040 30000000"})", ""},
        {"a state holding a NaN payload", R"({"0x40000014": "0100c07f 10000000"})", ""},
        {"a state and a torn parent", R"({"0x40000011": "65", "0x40000010": "66000000", "0x40000014": "00000000 00000000"})",
         R"("link": {"drag": false, "value": 0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const scene_description first =
            parse_scene(std::string(R"({"shapes": [{"name": "J", "number": 1, "streams": )") + c.streams + "}]}");
        const std::string saved = save_scene(first);
        const scene_description again = parse_scene(saved);
        // The rule that matters in every case: whatever form was chosen, loading the saved text
        // gives back the same streams.
        EXPECT_EQ(hex_streams(again.shapes[0]), hex_streams(first.shapes[0])) << saved;
        // An empty expectation means that the saved text must not contain "link" at all, so these
        // streams have to appear in hex.
        if (*c.link)
            EXPECT_NE(saved.find(c.link), std::string::npos) << saved;
        else
            EXPECT_EQ(saved.find("\"link\""), std::string::npos) << saved;
    }
}

// Links that do not hold together load with a warning at their place;
// states the plug-in reads as valid (an empty child list, a parent state of
// the value alone) do not.
TEST(RunScene, LinksThatDoNotHoldTogetherAreWarnedAbout) {
    // Links are matched by the tags in the streams, not by shape numbers: a child with tag 2 on
    // shape number 3 is still found by its parent, and only the mismatch itself is reported.
    // Parent slots are named by letter, and a 0 is an empty slot that gives no warning, so [0, 7]
    // complains about slot B only.
    const struct {
        const char* what;
        const char* shapes;
        // Compared as a whole, so count, order and wording all matter, and an empty list demands
        // silence. Warnings come shape by shape. Marks in names are matched by whole numbers:
        // "[child] 33" does not count as the mark of child 3.
        std::vector<std::string> warnings;
    } cases[] = {
        {"a linked pair", R"([{"name": "P[parent] 2", "number": 1, "link": {"parent": 1, "children": [2]}},
                              {"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [1]}}])", {}},
        {"valid states", R"([{"name": "P", "number": 1, "link": {"parent": 1, "children": []},
                               "streams": {"0x40000014": "00000000"}}])", {}},
        {"a child tag that is not the number", R"([{"name": "P[parent] 2", "number": 1, "link": {"parent": 1, "children": [2]}},
                              {"name": "C[child] 2", "number": 3, "link": {"child": 2, "parents": [1]}}])",
         {"shapes[1].link.child: child tag 2 is not the shape's number 3"}},
        {"a slot naming no parent", R"([{"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [0, 7]}}])",
         {"shapes[0].link.parents: slot B names parent 7, which no shape carries as its parent tag"}},
        {"a list naming no child", R"([{"name": "P[parent] 2 5", "number": 1, "link": {"parent": 1, "children": [2, 5]}},
                              {"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [1]}}])",
         {"shapes[0].link.children: child 5, which no shape carries as its child tag"}},
        {"a child missing from its parent's list", R"([{"name": "P[parent] 3", "number": 1,
                                "streams": {"0x40000011": "01000000", "0x40000010": "03000000"},
                                "children": [{"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [1]}}]},
                              {"name": "D[child] 3", "number": 3, "link": {"child": 3, "parents": [1]}}])",
         {"shapes[0].children[0].link.parents: slot A names parent 1 (shapes[0]), whose child list lacks this child (2)"}},
        {"names without their marks", R"([{"name": "P[parent] 2", "number": 1, "link": {"parent": 1, "children": [2, 3]}},
                              {"name": "C", "number": 2, "link": {"child": 2, "parents": [1]}},
                              {"name": "D[child] 33", "number": 3, "link": {"child": 3, "parents": [1]}},
                              {"name": "Q", "number": 4, "link": {"parent": 4, "children": [2]}}])",
         {"shapes[0].name: the mark \"[parent]\" of \"P[parent] 2\" lacks the child 3",
          "shapes[1].name: \"C\" lacks the mark \"[child] 2\" of its child role",
          "shapes[2].name: \"D[child] 33\" lacks the mark \"[child] 3\" of its child role",
          "shapes[3].link.children: child 2 (shapes[1]) names this parent (4) in no slot",
          "shapes[3].name: \"Q\" lacks the mark \"[parent]\" of its parent role"}},
        {"a stream key in decimal that reads like a link stream's",
         R"([{"name": "C", "number": 2, "streams": {"40000012": "02000000"}}])",
         {"shapes[0].streams.40000012: read as the decimal id 40000012, which the plug-in never reads; its link "
          "stream is 0x40000012"}},
        {"a torn stream", R"([{"name": "C", "number": 2, "streams": {"0x40000012": "0200"}}])",
         {"shapes[0].streams.0x40000012: child tag of 2 bytes, expected 4 (the link id)",
          "shapes[0].streams.0x40000012: a child tag without a child record holds no role"}},
        {"a stream of each source, each warned at its own place",
         R"([{"name": "P[parent] 2", "number": 1, "link": {"parent": 1, "children": [2, 2]}},
             {"name": "C[child] 2", "number": 2, "link": {"child": 2, "parents": [1]},
              "streams": {"0x40000011": "09000000", "0x40000010": "03000000"}}])",
         {"shapes[0].link.children: child 2 listed 2 times",
          "shapes[1].streams.0x40000010: child 3, which no shape carries as its child tag",
          "shapes[1].name: \"C[child] 2\" lacks the mark \"[parent]\" of its parent role"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These scenes must load without an exception: a broken link is reported through warnings
        // and does not make the input invalid.
        const scene_description s = parse_scene(std::string(R"({"shapes": )") + c.shapes + "}");
        EXPECT_EQ(s.warnings, c.warnings);
    }
}

// A record's formula is warned about where the file gives it: under "link"
// when written there, under "streams" when written in hex.
TEST(RunScene, FormulaWarningsNameTheFilesPlace) {
    // Both shapes hold the formula A(2), once as text and once as the bytes 41 28 32 29 behind a
    // length of 4. The first literal needs the delimiter j because its formula ends in a
    // parenthesis followed by a quote, which would close a plain raw string early.
    const struct {
        const char* shape;
        const char* place;
    } cases[] = {
        {R"j({"name": "C[child] 1", "number": 1, "link": {"child": 1, "formula": "A(2)"}})j",
         "shapes[0].link.formula: "},
        {R"({"name": "C[child] 1", "number": 1, "streams": {"0x40000012": "01000000", "0x40000013":
             "17000000 00000000 00000000 00000000 00000000 00000000 04000000 41283229"}})",
         "shapes[0].streams.0x40000013: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // Formula warnings come from check_formulas as its own result, after parsing; they are not
        // looked for in the scene's warnings.
        const std::vector<std::string> w = check_formulas(parse_scene(std::string(R"({"shapes": [)") + c.shape + "]}"));
        // Without this the loop below would pass on an empty list and prove nothing. It has to be
        // fatal or at least come first.
        ASSERT_FALSE(w.empty());
        // Every warning must start with the place, colon and space included, so a longer path that
        // merely begins alike does not pass.
        for (const std::string& line : w) EXPECT_EQ(line.rfind(c.place, 0), 0u) << line;
    }
}

// Deep input must end in a scene_error and not in an exhausted stack.
TEST(RunScene, NestingHasALimit) {
    std::string text = R"({"shapes": [)";
    // Each shape opens the "children" list that holds the next one, giving a chain 300 deep. The
    // numbers all differ, so the refusal cannot come from a duplicate.
    for (int i = 1; i <= 300; ++i) text += R"({"name": "S", "number": )" + std::to_string(i) + R"(, "children": [)";
    // One closing pair for each shape opened above, which keeps the JSON well-formed. Depth is
    // then the only thing wrong with it.
    for (int i = 1; i <= 300; ++i) text += "]}";
    text += "]}";
    try {
        parse_scene(text);
        ADD_FAILURE() << "accepted";
    } catch (const scene_error& e) {
        // Searched anywhere in the message, without the exact limit, so the limit may change as
        // long as it stays below this depth.
        EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos) << e.what();
    }
}

TEST(RunScene, StepsKeepTheirTextAndAnswers) {
    // Covers the shapes a step can take: a target with a second field, an action with answers, a
    // single number, a list, and a frame range.
    scene_description s = parse_scene(R"({"steps": [
        {"rename": 3, "name": "Ellbogen"},
        {"invoke": 102, "answers": ["ok", {"dialog": "cancel", "items": {"15": "A*2", "3": 1, "0": true}}, "cancel"]},
        {"copy": 5}, {"select": [1, 2]}, {"play": [9, 3]}, {"delete": 4}]})");
    ASSERT_EQ(s.steps.size(), 6u);
    // The text is the step written again without spaces, not a slice of the file, which had a
    // space after each colon and comma. A writer that sorted its keys would put "name" first and
    // fail here.
    EXPECT_EQ(s.steps[0].text, R"({"rename":3,"name":"Ellbogen"})") << "the order of the fields stays";
    EXPECT_EQ(s.steps[0].name, "Ellbogen");
    // The target of a single-shape action lands in the same numbers list that "copy" and "select"
    // fill.
    EXPECT_EQ(s.steps[0].numbers, std::vector<int32_t>{3});
    const auto& answers = s.steps[1].answers;
    ASSERT_EQ(answers.size(), 3u);
    // A bare "ok" or "cancel" answers a question, while an object with "dialog" answers a dialog
    // and may fill in its items first. The order of the list is kept.
    EXPECT_EQ(answers[0].kind, sim::answer::question);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[1].kind, sim::answer::dialog);
    EXPECT_FALSE(answers[1].ok);
    // Item keys are text in JSON and become integers here. The value keeps its JSON type: a string
    // for a text, an integer for a choice, a bool for a check mark.
    EXPECT_EQ(answers[1].items.at(15), sim::item_value(std::string("A*2")));
    EXPECT_EQ(answers[1].items.at(3), sim::item_value(1));
    EXPECT_EQ(answers[1].items.at(0), sim::item_value(true));
    EXPECT_FALSE(answers[2].ok);
    EXPECT_EQ(s.steps[2].numbers, std::vector<int32_t>{5}) << "a single number for a list";
    EXPECT_EQ(s.steps[3].numbers, (std::vector<int32_t>{1, 2}));
    // A range that runs backwards is kept as given; the parser neither swaps the frames nor
    // refuses them.
    EXPECT_EQ(s.steps[4].first, 9);
    EXPECT_EQ(s.steps[4].last, 3);
    EXPECT_EQ(s.steps[5].kind, action::remove);
    // The path is stored with the step, so that a message produced later can still name the step's
    // position in the file.
    EXPECT_EQ(s.steps[5].place, "steps[5]");
}

} // namespace
} // namespace tendrel::run
