/*
 * Records joint values frame by frame and turns the recording into CSV text or an SVG chart.
 * begin_play() stores the state just before a play, add_frame() adds a row that carries the number
 * of the latest play, and both pass their samples through see(), which keeps names, order and last
 * state. changed() picks and names the columns, so the table and the chart start from the same
 * choice. The chart grows in one string: ranges and axes are worked out first, then grid, limits,
 * curves with their key points, and legend are appended, later elements lying over earlier ones.
 */
#include "tools/run/run_plot.h"
#include "tools/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace tendrel::run {

namespace {

// NaN equals NaN here, so a joint that stays NaN throughout does not count as changed.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string number(double v, const char* format = "%.9g") {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Quotes a field that holds a comma, a quote or a line break, or that begins or ends with a space,
// which some readers would trim. Quotes inside are doubled: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') out += ' ';
            else out += c;
        }
    }
    return out;
}

// Ticks at 1, 2 or 5 times a power of ten; the range is widened to whole ticks.
struct axis {
    double low, high, step;
    int ticks;  // low + i * step for i in 0..ticks
    double at(int i) const { return low + i * step; }
};

// Picks the first of 1, 2, 5 and 10 times a power of ten that is at least the raw step. For 0 to
// 100 with 8 wanted, raw is 12.5 and power 10; 10 is too small, so the step is 20 and there are 5
// ticks. `wanted` is thus a guide and not an exact count.
axis nice_axis(double low, double high, int wanted, double smallest_step) {
    if (!std::isfinite(high - low)) {  // beyond what a chart can show sensibly
        low = std::max(low, -1e30);
        high = std::min(high, 1e30);
    }
    // A range without width is opened by one on both sides: 5 to 5 becomes 4 to 6.
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    double raw = (high - low) / wanted;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * power;
        if (step >= raw) break;
    }
    // Keeps frame ticks on whole frames: 0 to 4 with 8 wanted gives a step of 0.5, which a
    // smallest step of 1 raises to 1.
    step = std::max(step, smallest_step);
    // Rounding outwards to multiples of the step keeps the given range inside the axis: 3 to 47
    // with a step of 10 becomes 0 to 50.
    axis a{std::floor(low / step) * step, std::ceil(high / step) * step, step, 0};
    a.ticks = static_cast<int>(std::lround((a.high - a.low) / step));
    return a;
}

std::string tick_label(double v, double step) {
    // As many decimals as the step needs: 0.05 has a logarithm of about -1.3, whose floor -2 gives
    // two, while a step of 20 gives none. The small addend keeps a power of ten whose logarithm
    // comes out just under a whole number from gaining a decimal.
    int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

} // namespace

// A number enters order_ once, when first met, while its name and sample are overwritten. Columns
// therefore stand in order of first appearance but carry the latest name and limits.
void plot_recording::see(const std::vector<joint_sample>& joints) {
    for (const joint_sample& j : joints) {
        if (!names_.count(j.number)) order_.push_back(j.number);
        names_[j.number] = j.name;
        last_[j.number] = j;
    }
}

void plot_recording::begin_play(const std::vector<joint_sample>& joints) {
    see(joints);
    std::map<int32_t, float> values;
    std::map<int32_t, std::vector<std::pair<float, float>>> keys;
    for (const joint_sample& j : joints) {
        values[j.number] = j.value;
        if (!j.keys.empty()) keys[j.number] = j.keys;
    }
    // before_ and keys_ grow together, and the index in both is the play's number.
    before_.push_back(std::move(values));
    keys_.push_back(std::move(keys));
}

void plot_recording::add_frame(float frame, const std::vector<joint_sample>& joints) {
    // Frames that come without begin_play() get a play 0 with no values and no keys, so that a
    // row's play is not -1.
    if (before_.empty()) {
        before_.emplace_back();
        keys_.emplace_back();
    }
    see(joints);
    row r{static_cast<int>(before_.size()) - 1, frame, {}};
    for (const joint_sample& j : joints) r.values[j.number] = j.value;
    rows_.push_back(std::move(r));
}

// Given a choice, returns those joints in the order asked for, changed or not, and skips numbers
// that were not recorded. Without one, returns the joints that changed, in order of first
// appearance.
std::vector<plot_recording::column> plot_recording::changed(const std::vector<int32_t>& chosen) const {
    std::vector<column> out;
    std::set<std::string> taken;
    auto add = [&](int32_t n) {
        std::string name = names_.at(n);
        // A second joint of the same name is told apart by its number: "arm" and then "arm (#7)".
        if (taken.count(name)) name += " (#" + std::to_string(n) + ")";
        taken.insert(name);
        const joint_sample& last = last_.at(n);
        column c{n, name, last.min, last.max, last.min_limited, last.max_limited, {}};
        // One entry per play, empty where the joint had no keys, so that the index stays the
        // play's number.
        for (const auto& play : keys_) {
            auto k = play.find(n);
            c.keys.push_back(k == play.end() ? std::vector<std::pair<float, float>>{} : k->second);
        }
        out.push_back(std::move(c));
    };
    if (!chosen.empty()) {
        for (int32_t n : chosen)
            if (names_.count(n)) add(n);
        return out;
    }
    // Changed: two of its values differ, counting the one before each play.
    std::map<int32_t, float> first;
    std::set<int32_t> changed;
    auto look = [&](int32_t n, float v) {
        // emplace leaves an existing entry alone, so `first` holds the earliest value. Comparing
        // with that one is enough: if any two values differ, at least one of them differs from the
        // first.
        auto [at, fresh] = first.emplace(n, v);
        if (!fresh && !same(at->second, v)) changed.insert(n);
    };
    // A number that no row carries, so the first row also brings in the values before its play.
    size_t play = before_.size();
    for (const row& r : rows_) {
        if (static_cast<size_t>(r.play) != play && static_cast<size_t>(r.play) < before_.size()) {
            play = static_cast<size_t>(r.play);
            // Needed for a jump at the start of a play: a joint at 0 before it and at 5 in all its
            // frames has changed, though its rows alone do not show it.
            for (const auto& [n, v] : before_[play]) look(n, v);
        }
        for (const auto& [n, v] : r.values) look(n, v);
    }
    for (int32_t n : order_)
        if (changed.count(n)) add(n);
    return out;
}

// Writes a header line, then one line per recorded frame, with the plays one after another.
std::string plot_csv(const plot_recording& recording, const std::vector<int32_t>& chosen) {
    std::vector<plot_recording::column> columns = recording.changed(chosen);
    std::string out = csv_field(recording.x_name);
    for (const auto& c : columns) out += "," + csv_field(c.name);
    out += "\n";
    for (const auto& r : recording.rows()) {
        out += float_text(r.frame);
        for (const auto& c : columns) {
            out += ",";
            auto it = r.values.find(c.number);
            // A joint missing from a frame leaves an empty cell, so later values stay under their
            // own headings.
            if (it != r.values.end()) out += float_text(it->second);
        }
        out += "\n";
    }
    return out;
}

std::string plot_svg(const plot_recording& recording, const std::string& title, const std::vector<int32_t>& chosen) {
    std::vector<plot_recording::column> columns = recording.changed(chosen);
    // Without a choice, the first joints that changed; the legend says how
    // many more there are.
    const size_t not_drawn = chosen.empty() && columns.size() > plot_legend_rows ? columns.size() - plot_legend_rows : 0;
    // Done before the ranges are measured, so a joint that is not drawn does not stretch the value
    // axis.
    columns.resize(columns.size() - not_drawn);
    const auto& rows = recording.rows();

    double fmin = INFINITY, fmax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    int plays = 0;
    for (const auto& r : rows) {
        plays = std::max(plays, r.play + 1);
        fmin = std::min(fmin, static_cast<double>(r.frame));
        fmax = std::max(fmax, static_cast<double>(r.frame));
        for (const auto& c : columns) {
            auto it = r.values.find(c.number);
            // Missing, infinite and NaN values stay out of the range; the curves break at them by
            // the same test.
            if (it != r.values.end() && std::isfinite(it->second)) {
                vmin = std::min(vmin, static_cast<double>(it->second));
                vmax = std::max(vmax, static_cast<double>(it->second));
            }
        }
    }
    // The infinities are still there when there was no row or no finite value; the chart is then
    // drawn empty around 0.
    if (!std::isfinite(fmin)) fmin = fmax = 0;
    if (!std::isfinite(vmin)) vmin = vmax = 0;
    // A margin, so that a curve held at a limit does not lie on the frame.
    const double pad = vmax > vmin ? (vmax - vmin) * 0.05 : 1;
    // Frames get whole-number ticks; another x quantity may have fractions.
    axis x = nice_axis(fmin, fmax, 8, recording.x_in_frames ? 1 : 0);
    axis y = nice_axis(vmin - pad, vmax + pad, 6, 0);

    // The legend sits right of the chart, as wide as its longest name (about
    // 7 px a character at 12 px), and the picture grows to hold every entry.
    const size_t legend_rows = std::min(columns.size(), plot_legend_rows);
    // Without a choice this is the number of joints not drawn. With one, all chosen joints are
    // drawn, and it counts those whose curves have no legend row.
    const size_t more = not_drawn + columns.size() - legend_rows;
    size_t longest = 0;
    for (size_t i = 0; i < legend_rows; ++i) {
        const auto& c = columns[i];
        size_t chars = 0;
        // Counts characters in UTF-8: continuation bytes (binary 10xxxxxx) add nothing, and a lead
        // byte of 0xE0 or more starts a sequence of three or four bytes, taken as double width. So
        // "é" counts 1 and "関" counts 2.
        for (unsigned char ch : c.name) chars += (ch & 0xC0) != 0x80 ? ((ch >= 0xE0) ? 2 : 1) : 0;  // wide: CJK
        longest = std::max(longest, chars);
    }
    const double left = 70, right = 610, top = 40, bottom = 380;
    const double legend_x = right + 20, row_height = 20;
    // The legend starts at 630, so the need is 704 plus 7 a character: 16 characters fit in the
    // smallest width, and 17 need 823.
    const double width = std::max(820.0, legend_x + 58 + 7.0 * static_cast<double>(longest) + 16);
    // Eighteen rows need 426 and fit in the smallest height; nineteen need 446 and make the
    // picture taller.
    const double height =
        std::max(440.0, top + 6 + row_height * static_cast<double>(legend_rows + (more ? 1 : 0)) + 20);
    auto px = [&](double f) { return left + (f - x.low) / (x.high - x.low) * (right - left); };
    // Turned over, since y grows downwards in SVG: y.low lies at 380 and y.high at 40.
    auto py = [&](double v) { return bottom - (v - y.low) / (y.high - y.low) * (bottom - top); };
    auto fmt = [](double v) { return number(v, "%.2f"); };
    // Past the palette the colours repeat with a dash pattern of their own.
    const size_t colours = sizeof palette / sizeof palette[0];
    const char* const dashes[] = {"", "8 4", "2 3", "10 3 2 3", "4 4"};
    auto colour_of = [&](size_t i) { return std::string(palette[i % colours]); };
    auto dash_of = [&](size_t i) {
        // Joints 0 to 9 have solid lines; joint 10 takes the first colour again with the dash "8
        // 4". Fifty joints pass before a pair repeats.
        const char* d = dashes[(i / colours) % (sizeof dashes / sizeof dashes[0])];
        return *d ? std::string(" stroke-dasharray=\"") + d + "\"" : std::string();
    };

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt(width) + "\" height=\"" + fmt(height) +
           "\" viewBox=\"0 0 " + fmt(width) + " " + fmt(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + fmt((left + right) / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
           xml_text(title) + "</text>\n";

    // Grid and ticks.
    out += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    // Up to and including x.ticks, so both ends of the axis get a line: 5 ticks give 6 lines.
    for (int i = 0; i <= x.ticks; ++i) {
        double t = x.at(i);
        out += "<line x1=\"" + fmt(px(t)) + "\" y1=\"" + fmt(top) + "\" x2=\"" + fmt(px(t)) + "\" y2=\"" + fmt(bottom) + "\"/>\n";
    }
    for (int i = 0; i <= y.ticks; ++i) {
        double t = y.at(i);
        out += "<line x1=\"" + fmt(left) + "\" y1=\"" + fmt(py(t)) + "\" x2=\"" + fmt(right) + "\" y2=\"" + fmt(py(t)) + "\"/>\n";
    }
    out += "</g>\n<g stroke=\"black\" stroke-width=\"1\">\n";
    out += "<line x1=\"" + fmt(left) + "\" y1=\"" + fmt(bottom) + "\" x2=\"" + fmt(right) + "\" y2=\"" + fmt(bottom) + "\"/>\n";
    out += "<line x1=\"" + fmt(left) + "\" y1=\"" + fmt(top) + "\" x2=\"" + fmt(left) + "\" y2=\"" + fmt(bottom) + "\"/>\n";
    for (int i = 0; i <= x.ticks; ++i) {
        double t = x.at(i);
        out += "<line x1=\"" + fmt(px(t)) + "\" y1=\"" + fmt(bottom) + "\" x2=\"" + fmt(px(t)) + "\" y2=\"" + fmt(bottom + 5) + "\"/>\n";
    }
    for (int i = 0; i <= y.ticks; ++i) {
        double t = y.at(i);
        out += "<line x1=\"" + fmt(left - 5) + "\" y1=\"" + fmt(py(t)) + "\" x2=\"" + fmt(left) + "\" y2=\"" + fmt(py(t)) + "\"/>\n";
    }
    out += "</g>\n<g fill=\"black\">\n";
    for (int i = 0; i <= x.ticks; ++i) {
        double t = x.at(i);
        out += "<text x=\"" + fmt(px(t)) + "\" y=\"" + fmt(bottom + 19) + "\" text-anchor=\"middle\">" +
               tick_label(t, x.step) + "</text>\n";
    }
    for (int i = 0; i <= y.ticks; ++i) {
        double t = y.at(i);
        out += "<text x=\"" + fmt(left - 8) + "\" y=\"" + fmt(py(t) + 4) + "\" text-anchor=\"end\">" +
               tick_label(t, y.step) + "</text>\n";
    }
    out += "<text x=\"" + fmt((left + right) / 2) + "\" y=\"" + fmt(bottom + 42) + "\" text-anchor=\"middle\">" +
           xml_text(recording.x_name) + "</text>\n";
    out += "<text x=\"18\" y=\"" + fmt((top + bottom) / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           fmt((top + bottom) / 2) + ")\">value</text>\n";
    out += "</g>\n";

    // Limits that hold (a child's flags) inside the value range: thin dotted
    // lines in the joint's colour.
    for (size_t i = 0; i < columns.size(); ++i) {
        for (auto [limit, holds] : {std::pair{columns[i].min, columns[i].min_limited},
                                    std::pair{columns[i].max, columns[i].max_limited}}) {
            // Limits do not widen the axis. One far outside the values is left out, where drawing
            // it would press the curves flat.
            if (!holds || !std::isfinite(limit) || limit < y.low || limit > y.high) continue;
            out += "<line class=\"limit\" x1=\"" + fmt(left) + "\" y1=\"" + fmt(py(limit)) + "\" x2=\"" + fmt(right) +
                   "\" y2=\"" + fmt(py(limit)) + "\" stroke=\"" + colour_of(i) +
                   "\" stroke-width=\"1\" stroke-dasharray=\"1 3\" opacity=\"0.8\"/>\n";
        }
    }

    // Curves: one polyline per joint and play, broken where a value is
    // missing. The frames of one pixel column give their first, lowest,
    // highest and last value, in frame order.
    struct sample {
        // Position among this joint's shown frames; emit() sorts by it.
        size_t order;
        double x, y;
    };
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string colour = colour_of(i);
        std::string points;
        size_t count = 0;
        // Writes the gathered points as one element and starts afresh. The count is of points kept
        // after equal neighbours were dropped, so several frames that round to one spot also end
        // as a dot.
        auto flush = [&] {
            if (count > 1)
                out += "<polyline class=\"curve\" fill=\"none\" stroke=\"" + colour + "\"" + dash_of(i) +
                       " stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
            else if (count == 1)  // a single frame: a dot
                out += "<circle class=\"curve\" r=\"2.5\" fill=\"" + colour + "\" cx=\"" +
                       points.substr(0, points.find(',')) + "\" cy=\"" + points.substr(points.find(',') + 1) + "\"/>\n";
            points.clear();
            count = 0;
        };
        long pixel = 0;
        bool open = false;
        sample first{}, low{}, high{}, last{};
        std::string previous;
        // Closes the current pixel column and adds its four samples to the points. They often
        // coincide: a column with a single frame holds the same sample four times, which the
        // comparison with `previous` reduces to one point.
        auto emit = [&] {
            if (!open) return;
            sample four[] = {first, low, high, last};
            // The lowest value may come before or after the highest; drawing them out of order
            // would make the line run backwards.
            std::sort(std::begin(four), std::end(four), [](const sample& a, const sample& b) { return a.order < b.order; });
            for (const sample& p : four) {
                std::string point = number(p.x, "%.1f") + "," + number(p.y, "%.1f");
                if (point == previous) continue;
                if (count++) points += ' ';
                points += point;
                previous = std::move(point);
            }
            open = false;
        };
        int play = -1;
        size_t order = 0;
        for (const auto& r : rows) {
            auto it = r.values.find(columns[i].number);
            const bool shown = it != r.values.end() && std::isfinite(it->second);
            if (r.play != play || !shown) {
                // emit() must come before flush(), or the last open column would be missing from
                // the curve being written. `previous` is cleared so that a new curve may start at
                // the very point where the old one ended.
                emit();
                flush();
                previous.clear();
            }
            // Plays over the same frames: each curve's start says which play.
            if (r.play != play && plays > 1 && shown) {
                const bool at_right = px(r.frame) > (left + right) / 2;  // the label stays inside the chart
                out += "<text class=\"play\" x=\"" + fmt(px(r.frame) + (at_right ? -6 : 6)) + "\" y=\"" +
                       fmt(py(it->second) - 5) + "\" font-size=\"10\" fill=\"" + colour + "\"" +
                       (at_right ? " text-anchor=\"end\"" : "") + ">play " + std::to_string(r.play + 1) + "</text>\n";
            }
            play = r.play;
            if (!shown) continue;
            const sample p{order++, px(r.frame), py(it->second)};
            // Columns are whole pixels of the picture. With 5400 frames over the full 540 pixels,
            // about ten share a column and leave at most four points, yet a spike one frame long
            // is still seen.
            const long column = std::lround(std::floor(p.x));
            if (open && column != pixel) emit();
            if (!open) {
                open = true;
                pixel = column;
                // The column's first frame stands for all four until later ones replace it.
                first = low = high = last = p;
                continue;
            }
            // y grows downwards: the lowest value has the largest y.
            if (p.y > low.y) low = p;
            if (p.y < high.y) high = p;
            last = p;
        }
        // The last column and curve are still open when the rows run out.
        emit();
        flush();
        // Key points as they stood when each play began, over that play's
        // frames: hollow diamonds.
        std::set<std::string> drawn;
        // k is the play's number, matched against the rows below.
        for (size_t k = 0; k < columns[i].keys.size(); ++k) {
            // A play without rows leaves `from` at infinity, and all its keys fail the range test.
            double from = INFINITY, to = -INFINITY;
            for (const auto& r : rows)
                if (static_cast<size_t>(r.play) == k) {
                    from = std::min(from, static_cast<double>(r.frame));
                    to = std::max(to, static_cast<double>(r.frame));
                }
            for (auto [frame, value] : columns[i].keys[k]) {
                // Keys can lie outside the frames played or the values shown; drawn anyway, they
                // would land outside the chart.
                if (!std::isfinite(frame) || !std::isfinite(value) || frame < from || frame > to || frame < x.low ||
                    frame > x.high || value < y.low || value > y.high)
                    continue;
                const double cx = px(frame), cy = py(value);
                const std::string diamond = "<path class=\"key\" d=\"M" + fmt(cx) + " " + fmt(cy - 4.5) + " L" +
                                            fmt(cx + 4.5) + " " + fmt(cy) + " L" + fmt(cx) + " " + fmt(cy + 4.5) +
                                            " L" + fmt(cx - 4.5) + " " + fmt(cy) + " Z\" fill=\"white\" stroke=\"" +
                                            colour + "\" stroke-width=\"1.5\"/>\n";
                // Plays that start with the same keys give the same text, and it is written once.
                if (drawn.insert(diamond).second) out += diamond;
            }
        }
    }

    // Legend.
    double ly = top + 6;
    // Stops at the rows the height was reckoned for; `ly` goes on to place the lines below.
    for (size_t i = 0; i < legend_rows; ++i, ly += row_height) {
        out += "<g class=\"legend\">";
        out += "<line x1=\"" + fmt(legend_x) + "\" y1=\"" + fmt(ly) + "\" x2=\"" + fmt(legend_x + 30) + "\" y2=\"" +
               fmt(ly) + "\" stroke=\"" + colour_of(i) + "\"" + dash_of(i) + " stroke-width=\"3\"/>";
        out += "<text x=\"" + fmt(legend_x + 36) + "\" y=\"" + fmt(ly + 4) + "\">" + xml_text(columns[i].name) +
               "</text></g>\n";
    }
    if (more) {
        out += "<text class=\"more\" x=\"" + fmt(legend_x) + "\" y=\"" + fmt(ly + 4) + "\">+ " + std::to_string(more) +
               " more (--plot-joints chooses)</text>\n";
        ly += row_height;
    }
    // Fits in the 20 pixels that the height leaves under the last row.
    if (!columns.empty())
        out += "<text x=\"" + fmt(legend_x) + "\" y=\"" + fmt(ly + 8) +
               "\" font-size=\"10\" fill=\"#666\">dotted: limits; diamonds: key points</text>\n";
    // Also reached when none of the chosen numbers was recorded; the grid and axes stand behind
    // the text.
    if (columns.empty())
        out += "<text x=\"" + fmt((left + right) / 2) + "\" y=\"" + fmt((top + bottom) / 2) +
               "\" text-anchor=\"middle\" fill=\"#888\">no joint changed</text>\n";
    out += "</svg>\n";
    return out;
}

} // namespace tendrel::run
