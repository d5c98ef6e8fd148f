#pragma once
#include "host/counted.h"

namespace tendrel {

// Item kinds of dialog::append_item.
enum item_kind : int {
    item_check_box = 1,
    item_selector = 2,   // label: caption, then each choice after a "/"
    item_text_field = 7,
    item_static_text = 9,
    item_divider = 10,   // no label
};

// A modal dialog built item by item; items are numbered from 0.
// Counted: obtained from host::create_dialog.
class dialog : public counted {
public:
    void set_title(const char* title) { call_host([&] { do_set_title(title); }); }
    // label may be null for a divider; extra is always -1.
    void append_item(int kind, const char* label, int extra) { call_host([&] { do_append_item(kind, label, extra); }); }
    void set_bool(int item, bool value) { call_host([&] { do_set_bool(item, value); }); }
    void set_text(int item, const char* text) { call_host([&] { do_set_text(item, text); }); }
    // Shows the dialog; true when closed with OK.
    bool run() { return call_host([&] { return do_run(); }); }
    bool get_bool(int item) { return call_host([&] { return do_get_bool(item); }); }
    // Selector: the 0-based choice.
    int get_int(int item) { return call_host([&] { return do_get_int(item); }); }
    // Owned by the dialog; valid until the dialog is released. Never null:
    // a host that answers null gives no text to go on, which fails the
    // operation (answer_missing) rather than stand for an empty field.
    const char* get_text(int item) {
        const char* t = call_host([&] { return do_get_text(item); });
        if (!t) answer_missing();
        return t;
    }
    // True when the host already holds item values for this dialog.
    bool has_values() { return call_host([&] { return do_has_values(); }); }

protected:
    virtual void do_set_title(const char* title) = 0;
    virtual void do_append_item(int kind, const char* label, int extra) = 0;
    virtual void do_set_bool(int item, bool value) = 0;
    virtual void do_set_text(int item, const char* text) = 0;
    virtual bool do_run() = 0;
    virtual bool do_get_bool(int item) = 0;
    virtual int do_get_int(int item) = 0;
    virtual const char* do_get_text(int item) = 0;
    virtual bool do_has_values() = 0;
    ~dialog() = default;
};

} // namespace tendrel
