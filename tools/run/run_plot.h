#pragma once
// The joint values that `tendrel run` records while it plays frames, and
// their CSV table and SVG chart. Dependency-free on purpose.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tendrel::run {

// Where a long text goes piece by piece; put answers false when the writing
// should stop (it failed, or the run was interrupted).
class text_sink {
public:
    virtual bool put(std::string_view text) = 0;

protected:
    ~text_sink() = default;
};

struct joint_sample {
    int32_t number;
    std::string name;  // UTF-8
    float value;
    float min = 0, max = 0;                      // the joint's limits
    std::vector<std::pair<float, float>> keys;  // key points: frame, value
    // The limits that hold (a child's flags): only these are drawn.
    bool min_limited = false, max_limited = false;
};

// The recording's temporary file cannot be made or written: the fault of
// the folder for temporary files, not of the run.
struct recording_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The joint values of the played frames. Only the values that change are
// kept, in a temporary file, so that memory stays flat however many frames
// and joints a play has; the CSV and the chart are written from it.
class plot_recording {
public:
    // Only the chosen joints are recorded; none chosen: every joint, of
    // which the outputs show those that changed.
    explicit plot_recording(std::vector<int32_t> chosen = {});
    ~plot_recording();
    plot_recording(plot_recording&&) noexcept;
    plot_recording& operator=(plot_recording&&) noexcept;

    // Makes the temporary file now, so that a folder that cannot hold it
    // stops the command before it runs; throws recording_error.
    void open();
    // A play step begins; `joints` holds every joint's value before it.
    void begin_play(const std::vector<joint_sample>& joints);
    // The values after a frame, in the order of begin_play's joints.
    void add_frame(double frame, const std::vector<float>& values);
    // The same from whole samples, whose limits count as the last seen.
    void add_frame(double frame, const std::vector<joint_sample>& joints);
    // The limits and names as they stand (after a play's last frame).
    void see(const std::vector<joint_sample>& joints);

    bool empty() const { return frames_ == 0; }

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

    struct play_span {
        double first = 0, last = 0;  // frames, in playing order
    };
    const std::vector<play_span>& plays() const { return spans_; }

    // The frames in order: `each` gets the play's index, the frame and, per
    // column, its value (NaN where the joint was not in that play, with
    // `present` false). It answers false to stop; so does replay then.
    struct row {
        int play;
        double frame;
        const std::vector<float>& values;
        const std::vector<char>& present;
    };
    bool replay(const std::vector<column>& columns, const std::function<bool(const row&)>& each) const;

private:
    struct joint;
    struct play;
    size_t index_of(const joint_sample& j);
    void note(size_t joint, float value);
    void spill(const void* bytes, size_t size);

    std::vector<int32_t> chosen_;
    std::vector<joint> joints_;
    std::map<int32_t, size_t> index_;
    std::vector<play> plays_;
    std::vector<play_span> spans_;
    std::vector<float> current_;  // the play's values, by slot
    std::vector<std::pair<uint32_t, float>> changes_;
    size_t frames_ = 0;
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, closer> log_;
};

// frame, then one column per changed (or chosen) joint; each value in the
// shortest text that reads back as the same float. Answers false when the
// sink stopped it.
bool plot_csv(const plot_recording& recording, const std::vector<int32_t>& chosen, text_sink& sink);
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
