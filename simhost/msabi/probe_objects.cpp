// The probe host's messenger operations and its small scene.
#include "simhost/msabi/probe_objects.h"

namespace tendrel::probe {

bool says_japanese(const char* op) {
    // The result is dropped because a failed answer and the normal one are both false; the call is
    // still counted and may throw.
    hit(op);
    return false;
}

void print(const char* op, const char* text) {
    // Comes before the recording, so a print that throws leaves no line behind.
    hit(op);
    record_line(text);
}

bool box(const char* op, const char* text) {
    if (hit(op)) return false;
    ++boxes;
    record_line(text);
    return answer_yes;
}

tendrel::host* probe_shape::do_host() {
    // The caller gets a reference of its own and must release it; the_host must be set by then.
    the_host->add_ref();
    return the_host;
}

namespace {

void put_int(unsigned char* at, int32_t v) { memcpy(at, &v, 4); }

} // namespace

void build_scene(probe_host& h) {
    h.root.first = &h.parent;
    h.parent.next = &h.child;
    h.parent.num = 10;
    h.child.num = 20;
    strcpy(h.parent.label, "P[parent] 20");
    strcpy(h.child.label, "C[child] 20");
    h.parent.joint = &h.parent_motion;
    h.child.joint = &h.child_motion;
    unsigned char b[64];
    put_int(b, 10);
    h.parent.put(0x40000011, b, 4);  // parent tag
    put_int(b, 20);
    h.parent.put(0x40000010, b, 4);  // child list
    // b still has the 20 written for the child list, so the parent's entry and the child's tag
    // match.
    h.child.put(0x40000012, b, 4);   // child tag
    const char* formula = "A*2";
    put_int(b, 0x01 | 0x40);         // active, show_result
    put_int(b + 4, 10);
    // Fills offsets 8 to 20 with zeros, leaving only the first slot, at offset 4, linked to 10.
    // The formula's length follows at 24 and its text at 28, 31 bytes in total.
    for (int i = 1; i < 5; ++i) put_int(b + 4 + 4 * i, 0);
    put_int(b + 24, int32_t(strlen(formula)));
    memcpy(b + 28, formula, strlen(formula));
    h.child.put(child_record_stream, b, 28 + int(strlen(formula)));
}

} // namespace tendrel::probe
