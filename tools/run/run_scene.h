#pragma once
// Scene files of `tendrel run`: the JSON schema, read into plain values,
// built into the simulated host, read back from it and written again.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/kinds.h"
#include "links/check.h"
#include "simhost/sim.h"

namespace tendrel::run {

// Bad input: `place` is where it was found (a JSON path such as
// shapes[0].children[1].motion.keys, or "line 3, column 5"), `what` says why.
struct scene_error : std::runtime_error {
    scene_error(std::string place, const std::string& what)
        : std::runtime_error(what), place(std::move(place)) {}
    std::string place;
};

using matrix = std::array<float, 16>;
inline constexpr matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct motion_description {
    float value = 0, min = -180, max = 180;
    std::vector<std::pair<float, float>> keys;  // time, value
    std::array<float, 3> first_point{0, 0, 0}, second_point{0, 0, 0};
};

struct shape_description {
    std::string name;  // UTF-8
    int32_t number = 0;
    int type = shape_type_part, kind = part_kind::two_point_joint;
    std::optional<motion_description> motion;
    matrix global_matrix = identity, local_matrix = identity, transformation = identity;
    std::map<uint32_t, std::vector<uint8_t>> streams;
    std::vector<shape_description> children;
    // The link streams that came from the readable "link" rather than from
    // "streams" (for the places of warnings).
    std::set<uint32_t> from_link;
};

// The motion a shape has when its file says nothing: parts of a joint kind move.
bool has_default_motion(int type, int kind);

struct host_description {
    int version = sim::host_defaults::version;
    bool japanese = false;
    int rate = sim::host_defaults::rate;
    float scale = 1;
    int frames = sim::host_defaults::frames;
    float time = 0;
    bool bake_switch = true;
    // use_beta_functions, optimize_calculation; none: the host keeps no values.
    std::optional<std::pair<bool, bool>> preferences;
};

enum class action { set, drag, time, play, invoke, select, copy, remove, rename, preferences, start_up };

// The key that names an action in a step ("delete" for action::remove).
const char* action_key(action kind);

struct step_description {
    action kind = action::start_up;
    std::string text;               // the step as compact JSON, for the transcript
    std::string place;              // steps[i]
    std::vector<int32_t> numbers;   // the shapes it names
    float value = 0;                // set, drag: joint value; time: frame
    int first = 0, last = 0;        // play
    std::string name;               // rename, UTF-8
    std::vector<sim::answer> answers;
};

struct scene_description {
    host_description host;
    std::vector<shape_description> shapes;
    std::vector<step_description> steps;
    // What loads but looks damaged (a torn link stream), with its place.
    std::vector<std::string> warnings;
};

// What loads but does not hold together, with its place: link streams that
// are torn, and links whose ends do not meet (tags, lists, slots, marks).
std::vector<std::string> check_link_streams(const std::vector<shape_description>& shapes);
// Where the file gives a field of a shape's links: under "link" when that
// stream came from there ("shapes[0].link.formula"), under "streams" in hex
// otherwise.
std::string link_place(const shape_description& s, const std::string& shape_place, link_field f);

// Parses a scene file's text; throws scene_error.
scene_description parse_scene(const std::string& text);
// Reads and parses a file; throws scene_error (the place names the problem
// inside the file; the caller adds the file name).
scene_description load_scene(const std::string& path);

// The file's text: the host and the shapes (never steps), in the same schema.
std::string save_scene(const scene_description& scene);

// Fills an empty simulated scene.
void build_scene(const scene_description& scene, sim::scene& sc);
// The scene as it stands (no steps).
scene_description capture_scene(sim::scene& sc);

// Same content; floats compare by value, NaN equal to NaN.
bool same_scene(const scene_description& a, const scene_description& b);

} // namespace tendrel::run
