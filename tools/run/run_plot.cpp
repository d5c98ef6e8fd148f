#include "tools/run/run_plot.h"
#include "tools/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

namespace tendrel::run {

namespace {

std::string number(double v, const char* format = "%.9g") {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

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

axis nice_axis(double low, double high, int wanted, double smallest_step) {
    if (!std::isfinite(high - low)) {  // beyond what a chart can show sensibly
        low = std::max(low, -1e30);
        high = std::min(high, 1e30);
    }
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
    step = std::max(step, smallest_step);
    axis a{std::floor(low / step) * step, std::ceil(high / step) * step, step, 0};
    a.ticks = static_cast<int>(std::lround((a.high - a.low) / step));
    return a;
}

std::string tick_label(double v, double step) {
    int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

// The chart's frame: where the plot area lies, its axes, the colours.
struct chart {
    std::vector<plot_recording::column> columns;  // drawn
    std::string x_name;
    size_t legend_rows = 0, more = 0;
    int plays = 0;
    axis x{}, y{};
    double left = 70, right = 610, top = 40, bottom = 380, width = 0, height = 0;
    double legend_x = 630, row_height = 20;

    double px(double f) const { return left + (f - x.low) / (x.high - x.low) * (right - left); }
    double py(double v) const { return bottom - (v - y.low) / (y.high - y.low) * (bottom - top); }
    static std::string fmt(double v) { return number(v, "%.2f"); }
    static std::string colour_of(size_t i) { return palette[i % (sizeof palette / sizeof palette[0])]; }
    // Past the palette the colours repeat with a dash pattern of their own.
    static std::string dash_of(size_t i) {
        const char* const dashes[] = {"", "8 4", "2 3", "10 3 2 3", "4 4"};
        const char* d = dashes[(i / (sizeof palette / sizeof palette[0])) % (sizeof dashes / sizeof dashes[0])];
        return *d ? std::string(" stroke-dasharray=\"") + d + "\"" : std::string();
    }
};

// The frame and value ranges of the drawn columns: one pass over the frames.
void measure(const plot_recording& recording, chart& c) {
    double fmin = INFINITY, fmax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    recording.replay(c.columns, [&](const plot_recording::row& r) {
        c.plays = std::max(c.plays, r.play + 1);
        fmin = std::min(fmin, static_cast<double>(r.frame));
        fmax = std::max(fmax, static_cast<double>(r.frame));
        for (size_t i = 0; i < r.values.size(); ++i)
            if (r.present[i] && std::isfinite(r.values[i])) {
                vmin = std::min(vmin, static_cast<double>(r.values[i]));
                vmax = std::max(vmax, static_cast<double>(r.values[i]));
            }
        return true;
    });
    if (!std::isfinite(fmin)) fmin = fmax = 0;
    if (!std::isfinite(vmin)) vmin = vmax = 0;
    // A margin, so that a curve held at a limit does not lie on the frame.
    const double pad = vmax > vmin ? (vmax - vmin) * 0.05 : 1;
    c.x = nice_axis(fmin, fmax, 8, recording.x_in_frames ? 1 : 0);
    c.y = nice_axis(vmin - pad, vmax + pad, 6, 0);
}

// The legend sits right of the chart, as wide as its longest name (about
// 7 px a character at 12 px), and the picture grows to hold every entry.
void lay_out(chart& c, size_t not_drawn) {
    c.legend_rows = std::min(c.columns.size(), plot_legend_rows);
    c.more = not_drawn + c.columns.size() - c.legend_rows;
    size_t longest = 0;
    for (size_t i = 0; i < c.legend_rows; ++i) {
        size_t chars = 0;
        for (unsigned char ch : c.columns[i].name) chars += (ch & 0xC0) != 0x80 ? ((ch >= 0xE0) ? 2 : 1) : 0;  // wide: CJK
        longest = std::max(longest, chars);
    }
    c.legend_x = c.right + 20;
    c.width = std::max(820.0, c.legend_x + 58 + 7.0 * static_cast<double>(longest) + 16);
    c.height = std::max(440.0, c.top + 6 + c.row_height * static_cast<double>(c.legend_rows + (c.more ? 1 : 0)) + 20);
}

std::string line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + chart::fmt(x1) + "\" y1=\"" + chart::fmt(y1) + "\" x2=\"" + chart::fmt(x2) + "\" y2=\"" +
           chart::fmt(y2) + "\"/>\n";
}

void write_head(std::string& out, const chart& c, const std::string& title) {
    const auto fmt = chart::fmt;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt(c.width) + "\" height=\"" + fmt(c.height) +
           "\" viewBox=\"0 0 " + fmt(c.width) + " " + fmt(c.height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + fmt((c.left + c.right) / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
           xml_text(title) + "</text>\n";
}

// Grid, axes, ticks and their labels.
void write_axes(std::string& out, const chart& c) {
    const auto fmt = chart::fmt;
    out += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    for (int i = 0; i <= c.x.ticks; ++i) out += line(c.px(c.x.at(i)), c.top, c.px(c.x.at(i)), c.bottom);
    for (int i = 0; i <= c.y.ticks; ++i) out += line(c.left, c.py(c.y.at(i)), c.right, c.py(c.y.at(i)));
    out += "</g>\n<g stroke=\"black\" stroke-width=\"1\">\n";
    out += line(c.left, c.bottom, c.right, c.bottom);
    out += line(c.left, c.top, c.left, c.bottom);
    for (int i = 0; i <= c.x.ticks; ++i) out += line(c.px(c.x.at(i)), c.bottom, c.px(c.x.at(i)), c.bottom + 5);
    for (int i = 0; i <= c.y.ticks; ++i) out += line(c.left - 5, c.py(c.y.at(i)), c.left, c.py(c.y.at(i)));
    out += "</g>\n<g fill=\"black\">\n";
    for (int i = 0; i <= c.x.ticks; ++i)
        out += "<text x=\"" + fmt(c.px(c.x.at(i))) + "\" y=\"" + fmt(c.bottom + 19) + "\" text-anchor=\"middle\">" +
               tick_label(c.x.at(i), c.x.step) + "</text>\n";
    for (int i = 0; i <= c.y.ticks; ++i)
        out += "<text x=\"" + fmt(c.left - 8) + "\" y=\"" + fmt(c.py(c.y.at(i)) + 4) + "\" text-anchor=\"end\">" +
               tick_label(c.y.at(i), c.y.step) + "</text>\n";
    out += "<text x=\"" + fmt((c.left + c.right) / 2) + "\" y=\"" + fmt(c.bottom + 42) +
           "\" text-anchor=\"middle\">" + xml_text(c.x_name) + "</text>\n";
    out += "<text x=\"18\" y=\"" + fmt((c.top + c.bottom) / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           fmt((c.top + c.bottom) / 2) + ")\">value</text>\n";
    out += "</g>\n";
}

// Limits that hold (a child's flags) inside the value range: thin dotted
// lines in the joint's colour.
void write_limits(std::string& out, const chart& c) {
    for (size_t i = 0; i < c.columns.size(); ++i) {
        for (auto [limit, holds] : {std::pair{c.columns[i].min, c.columns[i].min_limited},
                                    std::pair{c.columns[i].max, c.columns[i].max_limited}}) {
            if (!holds || !std::isfinite(limit) || limit < c.y.low || limit > c.y.high) continue;
            out += "<line class=\"limit\" x1=\"" + chart::fmt(c.left) + "\" y1=\"" + chart::fmt(c.py(limit)) +
                   "\" x2=\"" + chart::fmt(c.right) + "\" y2=\"" + chart::fmt(c.py(limit)) + "\" stroke=\"" +
                   chart::colour_of(i) + "\" stroke-width=\"1\" stroke-dasharray=\"1 3\" opacity=\"0.8\"/>\n";
        }
    }
}

// One joint's curves, fed frame by frame: a polyline per play, broken where
// a value is missing. The frames of one pixel column give their first,
// lowest, highest and last value, in frame order, so that the text does not
// grow with the frames and no peak is lost.
class curve {
public:
    curve(const chart& c, size_t index) : c_(c), index_(index), colour_(chart::colour_of(index)) {}

    void feed(int play, double frame, float value, bool present) {
        const bool shown = present && std::isfinite(value);
        if (play != play_ || !shown) {
            emit();
            flush();
            previous_.clear();
        }
        // Plays over the same frames: each curve's start says which play.
        if (play != play_ && c_.plays > 1 && shown) {
            const double x = c_.px(static_cast<double>(frame));
            const bool at_right = x > (c_.left + c_.right) / 2;  // the label stays inside the chart
            out += "<text class=\"play\" x=\"" + chart::fmt(x + (at_right ? -6 : 6)) + "\" y=\"" +
                   chart::fmt(c_.py(value) - 5) + "\" font-size=\"10\" fill=\"" + colour_ + "\"" +
                   (at_right ? " text-anchor=\"end\"" : "") + ">play " + std::to_string(play + 1) + "</text>\n";
        }
        play_ = play;
        if (!shown) return;
        const sample p{order_++, c_.px(static_cast<double>(frame)), c_.py(value)};
        const long column = std::lround(std::floor(p.x));
        if (open_ && column != pixel_) emit();
        if (!open_) {
            open_ = true;
            pixel_ = column;
            first_ = low_ = high_ = last_ = p;
            return;
        }
        // y grows downwards: the lowest value has the largest y.
        if (p.y > low_.y) low_ = p;
        if (p.y < high_.y) high_ = p;
        last_ = p;
    }

    void end() {
        emit();
        flush();
    }

    std::string out;

private:
    struct sample {
        size_t order;
        double x, y;
    };

    void emit() {
        if (!open_) return;
        sample four[] = {first_, low_, high_, last_};
        std::sort(std::begin(four), std::end(four), [](const sample& a, const sample& b) { return a.order < b.order; });
        for (const sample& p : four) {
            std::string point = number(p.x, "%.1f") + "," + number(p.y, "%.1f");
            if (point == previous_) continue;
            if (count_++) points_ += ' ';
            points_ += point;
            previous_ = std::move(point);
        }
        open_ = false;
    }

    void flush() {
        if (count_ > 1)
            out += "<polyline class=\"curve\" fill=\"none\" stroke=\"" + colour_ + "\"" + chart::dash_of(index_) +
                   " stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points_ + "\"/>\n";
        else if (count_ == 1)  // a single frame: a dot
            out += "<circle class=\"curve\" r=\"2.5\" fill=\"" + colour_ + "\" cx=\"" +
                   points_.substr(0, points_.find(',')) + "\" cy=\"" + points_.substr(points_.find(',') + 1) + "\"/>\n";
        points_.clear();
        count_ = 0;
    }

    const chart& c_;
    size_t index_;
    std::string colour_, points_, previous_;
    size_t count_ = 0, order_ = 0;
    int play_ = -1;
    bool open_ = false;
    long pixel_ = 0;
    sample first_{}, low_{}, high_{}, last_{};
};

// Key points as they stood when each play began, over that play's frames:
// hollow diamonds.
void write_keys(std::string& out, const chart& c, size_t i, const std::vector<plot_recording::play_span>& spans) {
    std::set<std::string> drawn;
    const auto fmt = chart::fmt;
    for (size_t k = 0; k < c.columns[i].keys.size() && k < spans.size(); ++k) {
        const double from = static_cast<double>(std::min(spans[k].first, spans[k].last));
        const double to = static_cast<double>(std::max(spans[k].first, spans[k].last));
        for (auto [frame, value] : c.columns[i].keys[k]) {
            if (!std::isfinite(frame) || !std::isfinite(value) || frame < from || frame > to || frame < c.x.low ||
                frame > c.x.high || value < c.y.low || value > c.y.high)
                continue;
            const double cx = c.px(frame), cy = c.py(value);
            const std::string diamond = "<path class=\"key\" d=\"M" + fmt(cx) + " " + fmt(cy - 4.5) + " L" +
                                        fmt(cx + 4.5) + " " + fmt(cy) + " L" + fmt(cx) + " " + fmt(cy + 4.5) + " L" +
                                        fmt(cx - 4.5) + " " + fmt(cy) + " Z\" fill=\"white\" stroke=\"" +
                                        chart::colour_of(i) + "\" stroke-width=\"1.5\"/>\n";
            if (drawn.insert(diamond).second) out += diamond;
        }
    }
}

void write_legend(std::string& out, const chart& c) {
    const auto fmt = chart::fmt;
    double ly = c.top + 6;
    for (size_t i = 0; i < c.legend_rows; ++i, ly += c.row_height) {
        out += "<g class=\"legend\">";
        out += "<line x1=\"" + fmt(c.legend_x) + "\" y1=\"" + fmt(ly) + "\" x2=\"" + fmt(c.legend_x + 30) +
               "\" y2=\"" + fmt(ly) + "\" stroke=\"" + chart::colour_of(i) + "\"" + chart::dash_of(i) +
               " stroke-width=\"3\"/>";
        out += "<text x=\"" + fmt(c.legend_x + 36) + "\" y=\"" + fmt(ly + 4) + "\">" + xml_text(c.columns[i].name) +
               "</text></g>\n";
    }
    if (c.more) {
        out += "<text class=\"more\" x=\"" + fmt(c.legend_x) + "\" y=\"" + fmt(ly + 4) + "\">+ " +
               std::to_string(c.more) + " more (--plot-joints chooses)</text>\n";
        ly += c.row_height;
    }
    if (!c.columns.empty())
        out += "<text x=\"" + fmt(c.legend_x) + "\" y=\"" + fmt(ly + 8) +
               "\" font-size=\"10\" fill=\"#666\">dotted: limits; diamonds: key points</text>\n";
    else
        out += "<text x=\"" + fmt((c.left + c.right) / 2) + "\" y=\"" + fmt((c.top + c.bottom) / 2) +
               "\" text-anchor=\"middle\" fill=\"#888\">no joint changed</text>\n";
}

class string_sink final : public text_sink {
public:
    bool put(std::string_view text) override {
        out.append(text.data(), text.size());
        return true;
    }
    std::string out;
};

} // namespace

bool plot_csv(const plot_recording& recording, const std::vector<int32_t>& chosen, text_sink& sink) {
    const std::vector<plot_recording::column> columns = recording.changed(chosen);
    std::string line = csv_field(recording.x_name);
    for (const auto& c : columns) line += "," + csv_field(c.name);
    line += "\n";
    if (!sink.put(line)) return false;
    return recording.replay(columns, [&](const plot_recording::row& r) {
        // Frames are whole numbers; a driver's values are floats.
        line = recording.x_in_frames ? std::to_string(std::llround(r.frame)) : float_text(static_cast<float>(r.frame));
        for (size_t i = 0; i < r.values.size(); ++i) {
            line += ',';
            if (r.present[i]) line += float_text(r.values[i]);
        }
        line += '\n';
        return sink.put(line);
    });
}

std::string plot_csv(const plot_recording& recording, const std::vector<int32_t>& chosen) {
    string_sink sink;
    plot_csv(recording, chosen, sink);
    return sink.out;
}

std::string plot_svg(const plot_recording& recording, const std::string& title, const std::vector<int32_t>& chosen) {
    chart c;
    c.x_name = recording.x_name;
    c.columns = recording.changed(chosen);
    // Without a choice, the first joints that changed; the legend says how
    // many more there are.
    const size_t not_drawn =
        chosen.empty() && c.columns.size() > plot_legend_rows ? c.columns.size() - plot_legend_rows : 0;
    c.columns.resize(c.columns.size() - not_drawn);
    measure(recording, c);
    lay_out(c, not_drawn);
    std::string out;
    write_head(out, c, title);
    write_axes(out, c);
    write_limits(out, c);
    std::vector<curve> curves;
    for (size_t i = 0; i < c.columns.size(); ++i) curves.emplace_back(c, i);
    recording.replay(c.columns, [&](const plot_recording::row& r) {
        for (size_t i = 0; i < curves.size(); ++i) curves[i].feed(r.play, r.frame, r.values[i], r.present[i]);
        return true;
    });
    for (size_t i = 0; i < curves.size(); ++i) {
        curves[i].end();
        out += curves[i].out;
        write_keys(out, c, i, recording.plays());
    }
    write_legend(out, c);
    out += "</svg>\n";
    return out;
}

} // namespace tendrel::run
