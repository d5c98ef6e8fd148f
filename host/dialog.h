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
    virtual void set_title(const char* title) = 0;
    // label may be null for a divider; extra is always -1.
    virtual void append_item(int kind, const char* label, int extra) = 0;
    virtual void set_bool(int item, bool value) = 0;
    virtual void set_text(int item, const char* text) = 0;
    // Shows the dialog; true when closed with OK.
    virtual bool run() = 0;
    virtual bool get_bool(int item) = 0;
    // Selector: the 0-based choice.
    virtual int get_int(int item) = 0;
    // Owned by the dialog; valid until the dialog is released.
    virtual const char* get_text(int item) = 0;
    // True when the host already holds item values for this dialog.
    virtual bool has_values() = 0;
};

} // namespace tendrel
