// The recording of played frames: per frame only the values that changed go
// to a temporary file, so that memory does not grow with frames or joints.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/files.h"
#include "tools/run/run_plot.h"

namespace tendrel::run {

namespace {

// Values travel through numbered slots: begin_play gives each recorded joint a slot and logs the
// starting values, add_frame compares new values with current_ and logs the difference, and replay
// reads the log from its start, rebuilding the slots frame by frame. A joint's place in joints_
// holds for the whole recording, while a slot belongs to one play. The log carries no joint
// numbers, so it can be read only together with plays_, whose order must match that of the play
// records.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Record kinds: a play's values before its first frame, a frame of
// (slot, value) changes, a frame of every slot's value.
constexpr char play_record = 'P', changes_record = 'C', full_record = 'F';

std::FILE* open_log() {
    const std::string folder = files::scratch_folder();
    std::string made;
    const int fd = files::make_unique_file(folder, "tendrel-frames", true, made);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (f) return f;
    // Kept before close, which may overwrite errno. The descriptor is closed here because no FILE
    // took it over.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw recording_error(std::string("cannot make a temporary file for the recorded values in ") + folder + " (" +
                          std::strerror(error) + "); " + files::scratch_variable() +
                          " names the folder for temporary files");
}

} // namespace

// One entry per joint number for the whole recording; seen and last carry over from one play to
// the next.
struct plot_recording::joint {
    int32_t number;
    std::string name;
    float min, max;
    bool min_limited, max_limited;
    bool seen = false, changed = false;
    float last = 0;
};

// The translation tables of one play. With 7 and 9 chosen and joints numbered 5, 7, 9 in a first
// play, slot_of is {-1, 0, 1} and joints is {0, 1}, the places of 7 and 9 in joints_.
struct plot_recording::play {
    std::vector<uint32_t> joints;    // by slot
    std::vector<int64_t> slot_of;    // by place in begin_play's joints; -1: not recorded
    std::map<size_t, std::vector<std::pair<float, float>>> keys;  // by joint
    size_t frames = 0;
};

plot_recording::plot_recording(std::vector<int32_t> chosen) : chosen_(std::move(chosen)) {}

// These are defined here because the vectors of joint and play need the complete types, which the
// header only declares.
plot_recording::~plot_recording() = default;
plot_recording::plot_recording(plot_recording&&) noexcept = default;
plot_recording& plot_recording::operator=(plot_recording&&) noexcept = default;

void plot_recording::open() {
    if (log_) return;
    log_.reset(open_log());
    // The buffer must be set before any other use of the stream. Its 65536 bytes gather the many
    // small writes of spill.
    std::setvbuf(log_.get(), nullptr, _IOFBF, 1 << 16);
}

// Opens the log on first use, so an earlier call to open is optional. As the stream is buffered, a
// write error may show only in a later call. A size of zero succeeds, which a play without joints
// needs.
void plot_recording::spill(const void* bytes, size_t size) {
    open();
    if (std::fwrite(bytes, 1, size, log_.get()) != size)
        throw recording_error(std::string("cannot write the temporary file of the recorded values in ") +
                              files::scratch_folder() + " (" + std::strerror(errno) + ")");
}

size_t plot_recording::index_of(const joint_sample& j) {
    // The size taken here is the place the new entry gets just below. A known number keeps its old
    // place, so places stay valid as joints_ grows.
    auto [at, fresh] = index_.emplace(j.number, joints_.size());
    if (fresh) joints_.push_back({j.number, j.name, j.min, j.max, j.min_limited, j.max_limited});
    return at->second;
}

void plot_recording::see(const std::vector<joint_sample>& joints) {
    for (const joint_sample& j : joints) {
        auto it = index_.find(j.number);
        // Joints that were not recorded are passed over, so callers may hand in every joint.
        if (it == index_.end()) continue;
        joint& k = joints_[it->second];
        k.name = j.name;
        k.min = j.min;
        k.max = j.max;
        k.min_limited = j.min_limited;
        k.max_limited = j.max_limited;
    }
}

// Changed: two of its values differ, counting the one before each play.
void plot_recording::note(size_t index, float value) {
    joint& j = joints_[index];
    // A first sighting only sets the baseline. If one play ends at 5 and the next begins at 8, the
    // joint counts as changed even when no frame moves it.
    if (j.seen && !same(j.last, value)) j.changed = true;
    j.seen = true;
    j.last = value;
}

void plot_recording::begin_play(const std::vector<joint_sample>& joints) {
    play p;
    current_.clear();
    for (const joint_sample& j : joints) {
        const bool recorded = chosen_.empty() || std::find(chosen_.begin(), chosen_.end(), j.number) != chosen_.end();
        // The slot is the size of p.joints before the push below, so slots run from 0 without
        // gaps.
        p.slot_of.push_back(recorded ? static_cast<int64_t>(p.joints.size()) : -1);
        if (!recorded) continue;
        const size_t index = index_of(j);
        p.joints.push_back(static_cast<uint32_t>(index));
        if (!j.keys.empty()) p.keys[index] = j.keys;
        current_.push_back(j.value);
        note(index, j.value);
    }
    // index_of fills in names and limits only for new joints; this refreshes those known from
    // earlier plays.
    see(joints);
    plays_.push_back(std::move(p));
    spans_.emplace_back();
    // This count equals p.joints.size(); replay sizes its slots by it and then indexes them
    // through the play's joints.
    const uint32_t count = static_cast<uint32_t>(current_.size());
    spill(&play_record, 1);
    spill(&count, sizeof count);
    spill(current_.data(), current_.size() * sizeof(float));
}

// Values are matched by place with begin_play's joints; surplus entries on either side are
// ignored.
void plot_recording::add_frame(double frame, const std::vector<float>& values) {
    // Without a play there is no span to update, and replay needs a play record ahead of any
    // frame. The empty play records the frame but no values.
    if (plays_.empty()) begin_play({});
    play& p = plays_.back();
    changes_.clear();
    for (size_t i = 0; i < values.size() && i < p.slot_of.size(); ++i) {
        if (p.slot_of[i] < 0) continue;
        const auto slot = static_cast<size_t>(p.slot_of[i]);
        // NaN counts as equal to NaN here, otherwise a joint stuck at NaN would be logged in every
        // frame.
        if (same(current_[slot], values[i])) continue;
        current_[slot] = values[i];
        changes_.emplace_back(static_cast<uint32_t>(slot), values[i]);
        note(p.joints[slot], values[i]);
    }
    play_span& span = spans_.back();
    // The span follows playing order, so first is greater than last when frames run backwards.
    if (p.frames++ == 0) span.first = frame;
    span.last = frame;
    const double at = frame;
    // Whichever is smaller: the changes, or every value.
    const bool full = changes_.size() * 2 >= current_.size() && !current_.empty();
    // A change takes 8 bytes, a plain value 4. With 10 slots, 5 changes would need 40 bytes, as
    // much as all the values, so the full record is used; 4 changes need 32 plus the count and go
    // as changes.
    spill(full ? &full_record : &changes_record, 1);
    spill(&at, sizeof at);
    if (full) {
        spill(current_.data(), current_.size() * sizeof(float));
    } else {
        // A frame without changes is still written, with a count of 0, so that replay gives a row
        // for it.
        const uint32_t count = static_cast<uint32_t>(changes_.size());
        spill(&count, sizeof count);
        for (const auto& [slot, value] : changes_) {
            spill(&slot, sizeof slot);
            spill(&value, sizeof value);
        }
    }
    ++frames_;
}

// Values are matched by place, but names and limits by joint number, through see.
void plot_recording::add_frame(double frame, const std::vector<joint_sample>& joints) {
    std::vector<float> values;
    values.reserve(joints.size());
    for (const joint_sample& j : joints) values.push_back(j.value);
    add_frame(frame, values);
    see(joints);
}

std::vector<plot_recording::column> plot_recording::changed(const std::vector<int32_t>& chosen) const {
    std::vector<column> out;
    std::set<std::string> taken;
    auto add = [&](size_t index) {
        const joint& j = joints_[index];
        std::string name = j.name;
        // Two joints named "arm" with numbers 3 and 8 come out as "arm" and "arm (#8)".
        if (taken.count(name)) name += " (#" + std::to_string(j.number) + ")";
        taken.insert(name);
        column c{j.number, name, j.min, j.max, j.min_limited, j.max_limited, {}};
        // Each play adds an entry, empty if the joint had no keys, so that keys and plays() share
        // their index.
        for (const play& p : plays_) {
            auto k = p.keys.find(index);
            c.keys.push_back(k == p.keys.end() ? std::vector<std::pair<float, float>>{} : k->second);
        }
        out.push_back(std::move(c));
    };
    // Chosen joints are listed even if they never changed; numbers that were never recorded are
    // skipped.
    if (!chosen.empty()) {
        for (int32_t n : chosen)
            if (auto it = index_.find(n); it != index_.end()) add(it->second);
        return out;
    }
    for (size_t i = 0; i < joints_.size(); ++i)
        if (joints_[i].changed) add(i);
    return out;
}

bool plot_recording::replay(const std::vector<column>& columns, const std::function<bool(const row&)>& each) const {
    // Flushing brings buffered records into the file before it is read. Without a readable log,
    // the answer is true only if no frame was recorded.
    if (!log_ || std::fflush(log_.get()) != 0 || std::fseek(log_.get(), 0, SEEK_SET) != 0) return frames_ == 0;
    std::vector<float> slots, values(columns.size());
    std::vector<char> present(columns.size());
    std::vector<int64_t> column_slot(columns.size());
    int play_index = -1;
    auto read = [&](void* to, size_t size) { return std::fread(to, 1, size, log_.get()) == size; };
    // Running out of data between records ends the loop normally; a short read inside a record
    // answers false.
    for (char kind; read(&kind, 1);) {
        if (kind == play_record) {
            const play& p = plays_[static_cast<size_t>(++play_index)];
            uint32_t count = 0;
            if (!read(&count, sizeof count)) return false;
            slots.resize(count);
            if (!read(slots.data(), count * sizeof(float))) return false;
            // Goes from column to joint to slot. With three known joints and a play holding joints
            // {0, 2}, slot_of becomes {0, -1, 1}.
            std::vector<int64_t> slot_of(joints_.size(), -1);
            for (size_t s = 0; s < p.joints.size(); ++s) slot_of[p.joints[s]] = static_cast<int64_t>(s);
            for (size_t c = 0; c < columns.size(); ++c) {
                const auto at = index_.find(columns[c].number);
                column_slot[c] = at == index_.end() ? -1 : slot_of[at->second];
            }
            continue;
        }
        double frame = 0;
        if (!read(&frame, sizeof frame)) return false;
        if (kind == full_record) {
            if (!read(slots.data(), slots.size() * sizeof(float))) return false;
        } else {
            // Changes apply on top of the slots left by the previous frame, so no record can be
            // skipped.
            uint32_t count = 0;
            if (!read(&count, sizeof count)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t slot = 0;
                float value = 0;
                if (!read(&slot, sizeof slot) || !read(&value, sizeof value) || slot >= slots.size()) return false;
                slots[slot] = value;
            }
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            present[c] = column_slot[c] >= 0;
            values[c] = present[c] ? slots[static_cast<size_t>(column_slot[c])] : NAN;
        }
        // The row refers to vectors that the next frame overwrites; a callback that keeps values
        // must copy them.
        if (!each(row{play_index, frame, values, present})) return false;
    }
    // Puts the position back at the end, where later records must be appended.
    std::fseek(log_.get(), 0, SEEK_END);
    return true;
}

} // namespace tendrel::run
