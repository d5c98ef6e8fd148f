#pragma once
// The joint values that `tendrel run` records while it plays frames, and
// their CSV table and SVG chart. Dependency-free on purpose.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tendrel::run {

struct joint_sample {
    int32_t number;
    std::string name;  // UTF-8
    float value;
    float min = 0, max = 0;                      // the joint's limits
    std::vector<std::pair<float, float>> keys;  // key points: frame, value
    // The limits that hold (a child's flags): only these are drawn.
    bool min_limited = false, max_limited = false;
};

class plot_recording {
public:
    // A play step begins; `joints` holds every joint's value before it.
    void begin_play(const std::vector<joint_sample>& joints);
    // Every joint's value after the frame was played.
    void add_frame(float frame, const std::vector<joint_sample>& joints);

    bool empty() const { return rows_.empty(); }

    // What the first column and the x axis hold: frames, or a driver's
    // values (whose ticks may fall between whole numbers).
    std::string x_name = "frame";
    bool x_in_frames = true;

    struct column {
        int32_t number;
        std::string name;  // the last name seen, made unique among the columns
        float min, max;    // the limits last seen
        bool min_limited, max_limited;
        // Per play, the key points as they stood when it began.
        std::vector<std::vector<std::pair<float, float>>> keys;
    };
    // The joints whose value changed during a play, in the order first seen;
    // or, where `chosen` names joints, those that were recorded, in its order.
    std::vector<column> changed(const std::vector<int32_t>& chosen = {}) const;

    struct row {
        int play;  // index of the play step, from 0
        float frame;
        std::map<int32_t, float> values;
    };
    const std::vector<row>& rows() const { return rows_; }

private:
    std::vector<row> rows_;
    std::vector<std::map<int32_t, float>> before_;  // per play
    std::vector<std::map<int32_t, std::vector<std::pair<float, float>>>> keys_;  // per play, at its start
    std::vector<int32_t> order_;
    std::map<int32_t, std::string> names_;
    std::map<int32_t, joint_sample> last_;
    void see(const std::vector<joint_sample>& joints);
};

// frame, then one column per changed (or chosen) joint; each value in the
// shortest text that reads back as the same float.
std::string plot_csv(const plot_recording& recording, const std::vector<int32_t>& chosen = {});
// The joints a chart draws when none are chosen; the legend lists as many.
inline constexpr size_t plot_legend_rows = 20;
// A standalone SVG chart: one curve per changed joint (the first
// plot_legend_rows, or those chosen), legend, axes with ticks. Each curve
// keeps the lowest and highest value of every pixel column, so that the
// picture does not grow with the frames and no peak is lost.
std::string plot_svg(const plot_recording& recording, const std::string& title,
                     const std::vector<int32_t>& chosen = {});

} // namespace tendrel::run
