/*
 * Writes a rig model as text in Graphviz's language and, where that library is built in, lays the
 * same text out as an SVG. Nodes, cycle boxes and edges are written in separate passes, tied
 * together by ids made from shape numbers. Layouts share one context and run one at a time.
 */
#include "tools/rig/graph.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "tools/float_text.h"

#if defined(TENDREL_HAVE_GRAPHVIZ)
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#endif

namespace tendrel::rig {

namespace {

// A quoted string of the language, its line breaks centred lines.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // A line break has already left this loop step through the branch above, so the backslash
        // written for it is not doubled here. A name such as a"b becomes a\"b and cannot end the
        // string early.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The passes must spell a shape's id alike, 7 as j7: Graphviz makes a new box for an id it has not
// met.
std::string id_of(int32_t number) { return "j" + std::to_string(number); }

std::string limit_text(const char* side, float value, bool held) {
    return std::string(side) + " " + float_text(value) + (held ? " held" : " widens");
}

std::string node_line(const node& n) {
    std::string label = n.name + "\n" + std::to_string(n.number);
    if (n.child)
        label += "\n" + n.formula + "\n" + limit_text("min", n.min, n.min_limited) + ", " +
                 limit_text("max", n.max, n.max_limited);
    std::string line = "  " + id_of(n.number) + " [label=" + quoted(label);
    if (!n.warnings.empty()) line += ", color=darkorange, penwidth=2";
    return line + "];\n";
}

std::string edge_line(const edge& e) {
    const std::string slot(1, static_cast<char>('A' + e.slot));
    switch (e.link) {
    case edge::state::linked:
        return "  " + id_of(e.parent) + " -> " + id_of(e.child) + " [label=" + quoted(slot) + "];\n";
    case edge::state::not_in_list:
        return "  " + id_of(e.parent) + " -> " + id_of(e.child) + " [label=" + quoted(slot + ": not in the child list") +
               ", style=dashed, color=red, fontcolor=red];\n";
    case edge::state::no_parent:
        break;
    }
    // A slot naming no parent: drawn from a stand-in for the missing parent.
    const std::string missing = "missing" + std::to_string(e.parent_id);
    return "  " + missing + " [label=" + quoted("no parent " + std::to_string(e.parent_id)) +
           ", style=dashed, color=red, fontcolor=red];\n  " + missing + " -> " + id_of(e.child) +
           " [label=" + quoted(slot) + ", style=dashed, color=red, fontcolor=red];\n";
}

std::string cycle_clusters(const rig_model& m) {
    std::string out;
    // A shape in two cycles is boxed in the first only: with cycles 1, 2, 1 and 2, 3, 2 the second
    // box holds j3 alone. The set also drops the repeat that closes a cycle.
    std::set<int32_t> placed;
    for (size_t i = 0; i < m.cycles.size(); ++i) {
        out += "  subgraph cluster_cycle" + std::to_string(i + 1) + " {\n    label=" +
               quoted("cycle " + std::to_string(i + 1)) + "; color=red; fontcolor=red;\n";
        for (int32_t n : m.cycles[i])
            if (placed.insert(n).second) out += "    " + id_of(n) + ";\n";
        out += "  }\n";
    }
    return out;
}

} // namespace

std::string rig_dot(const rig_model& m, const std::string& title) {
    // The defaults come before the nodes, since Graphviz applies them only to what is created
    // afterwards.
    std::string out = "digraph rig {\n  graph [label=" + quoted(title) +
                      ", labelloc=t, rankdir=LR, fontname=\"sans-serif\"];\n"
                      "  node [shape=box, style=rounded, fontname=\"sans-serif\"];\n"
                      "  edge [fontname=\"sans-serif\"];\n";
    for (const node& n : m.nodes) out += node_line(n);
    out += cycle_clusters(m);
    for (const edge& e : m.edges) out += edge_line(e);
    return out + "}\n";
}

#if defined(TENDREL_HAVE_GRAPHVIZ)

bool can_draw_svg() { return true; }

// One context for the process, never freed: Graphviz's text plug-in keeps
// a pointer to the last font name, which a freed context's font table would
// leave dangling at the next layout. Layouts take turns.
GVC_t* layout_context() {
    static GVC_t* const context = gvContext();
    return context;
}

std::string rig_svg(const rig_model& m, const std::string& title) {
    const std::string dot = rig_dot(m, title);
    static std::mutex turns;
    const std::lock_guard<std::mutex> turn(turns);
    GVC_t* context = layout_context();
    Agraph_t* graph = agmemread(dot.c_str());
    std::string out;
    char* data = nullptr;
    unsigned int length = 0;
    // agmemread gives null for text it cannot parse, so the graph is tested before the layout, and
    // the layout before the rendering.
    const bool drawn = graph && gvLayout(context, graph, "dot") == 0;
    if (drawn && gvRenderData(context, graph, "svg", &data, &length) == 0 && data) out.assign(data, length);
    if (data) gvFreeRenderData(data);
    // The layout hangs on the graph and must go before it. The failure is thrown only after these
    // releases.
    if (drawn) gvFreeLayout(context, graph);
    if (graph) agclose(graph);
    if (out.empty()) throw std::runtime_error("Graphviz could not lay the graph out");
    return out;
}

#else

bool can_draw_svg() { return false; }

std::string rig_svg(const rig_model&, const std::string&) {
    throw std::runtime_error("this build draws no SVG (it lacks Graphviz); use --dot");
}

#endif

} // namespace tendrel::rig
