// Dialog handles: the items the plug-in builds and the answers the test gives.
#include "simhost/handles.h"

#include <algorithm>

namespace tendrel::sim {

// Only a dialog created with this id leaves its check boxes behind in the scene: do_run stores
// them, and do_has_values and bool_of read them back.
constexpr int32_t preferences_dialog_id = 0x40000011;

namespace {
// Number of choices of a selector label: one per "/".
int choice_count(const std::string& label) { return int(std::count(label.begin(), label.end(), '/')); }

const char* kind_name(int kind) {
    switch (kind) {
    case item_check_box: return "check box";
    case item_selector: return "selector";
    case item_text_field: return "text field";
    case item_static_text: return "static text";
    case item_divider: return "divider";
    default: return "unknown item";
    }
}
} // namespace

class sim_dialog final : public tracked_as<tendrel::dialog> {
public:
    // This is the index into scene::impl::pools, so it must stay below pool_count. It must also
    // belong to this class alone, because hand_out casts whatever it finds in that pool to
    // sim_dialog.
    static constexpr uint8_t kind = 2;
    sim_dialog(scene& sc, int32_t id, int index) : tracked_as(sc, kind), id_(id), index_(index) {}
    // hand_out calls this on a pooled handle in place of construction, so each member that carries
    // state must be reset here. The earlier dialog's record in sc.dialogs is left alone, as index_
    // now points to a new one.
    void reuse(int32_t id, int index) {
        refs = 1;
        id_ = id;
        index_ = index;
        items_.clear();
    }
    // This also works on a released handle, whose id_ and index_ stay as they were until reuse();
    // the misuse reports rely on that.
    std::string describe() const override {
        const auto& shown = sc.dialogs[size_t(index_)];
        // The info dialogs are created with id 0: their title says which.
        std::string what = id_ ? "dialog " + hex32(uint32_t(id_)) : std::string("dialog");
        if (!shown.title.empty()) return what + " \"" + shown.title + "\"";
        return id_ ? what : what + " (untitled)";
    }

    void do_set_title(const char* title) override {
        enter("dialog::set_title");
        if (!title) {
            sc.problem("set_title with a null text on " + describe());
            fail("set_title(null)");
        }
        shown().title = to_utf8(title);
    }
    // Misuse is reported here but the item is appended all the same, so the indices the plug-in
    // uses afterwards still match. items_ and the shown record grow together, and one index serves
    // both.
    void do_append_item(int kind, const char* label, int extra) override {
        enter("dialog::append_item");
        if (kind != item_check_box && kind != item_selector && kind != item_text_field && kind != item_static_text &&
            kind != item_divider)
            sc.problem("append_item of unknown kind " + std::to_string(kind) + " on " + describe());
        if (extra != -1) sc.problem("append_item with extra " + std::to_string(extra) + " on " + describe());
        if (!label && kind != item_divider)
            sc.problem(std::string("append_item of a ") + kind_name(kind) + " without a label on " + describe());
        item it;
        it.kind = kind;
        it.label = label ? label : "";
        items_.push_back(std::move(it));
        shown().items.push_back(shown_item{kind, to_utf8(label ? label : ""), std::nullopt});
    }
    void do_set_bool(int index, bool value) override {
        item& it = at("dialog::set_bool", index, item_check_box);
        it.set = value;
        shown().items[size_t(index)].set_value = value;
    }
    void do_set_text(int index, const char* text) override {
        // Both text fields and static texts may be set, but do_get_text expects a text field.
        item& it = at("dialog::set_text", index, item_text_field, item_static_text);
        if (!text) {
            sc.problem("set_text with a null text on " + describe());
            fail("set_text(null)");
        }
        it.set = std::string(text);
        shown().items[size_t(index)].set_value = to_utf8(text);
    }
    // Running takes one scripted answer from the front of the queue, applies its item values, then
    // records the outcome. With an empty queue or an answer of another kind the dialog counts as
    // cancelled.
    bool do_run() override {
        enter("dialog::run");
        auto& s = shown();
        s.ran = true;
        bool ok = false;
        if (sc.answers_.empty()) {
            sc.problem("dialog \"" + s.title + "\" shown with no scripted answer (cancelled)");
        } else {
            answer a = std::move(sc.answers_.front());
            sc.answers_.pop_front();
            // The answer is already off the queue here, so one of the wrong kind is used up and
            // the next dialog gets the one after it.
            if (a.kind != answer::dialog) {
                sc.problem("dialog \"" + s.title + "\" shown where a question answer was scripted (cancelled)");
            } else {
                ok = a.ok;
                // The values are applied even when the script cancels the dialog; a.ok affects
                // only the result.
                for (auto& [index, value] : a.items) take_answer(index, value);
            }
        }
        // What maybe_null returns is used from here on, so the record, the kept preferences, the
        // event and the plug-in all see the same result.
        ok = sc.maybe_null(ok);
        s.ok = ok;
        if (ok && id_ == preferences_dialog_id) {
            // The new map is filled before it replaces the old one, because bool_of may still fall
            // back on the old values. With box 0 answered true and box 1 untouched but kept as
            // true, the result is {0: true, 1: true}.
            std::map<int, bool> kept;
            for (size_t i = 0; i < items_.size(); ++i)
                if (items_[i].kind == item_check_box) kept[int(i)] = bool_of(i);
            sc.kept_preferences = std::move(kept);
        }
        sc.events.push_back(event{event::dialog, s.title, ok, index_});
        return ok;
    }
    bool do_get_bool(int index) override {
        at("dialog::get_bool", index, item_check_box);
        return sc.maybe_null(bool_of(size_t(index)));
    }
    // The script's answer wins over a value set beforehand, and with neither the first choice, 0,
    // is returned.
    int do_get_int(int index) override {
        item& it = at("dialog::get_int", index, item_selector);
        if (it.answered) return std::get<int>(*it.answered);
        if (it.set && std::holds_alternative<int>(*it.set)) return std::get<int>(*it.set);
        return 0;
    }
    // The text is copied into the item so that the pointer outlives this call. It holds until the
    // same item is read again, another item is appended or the handle is reused.
    const char* do_get_text(int index) override {
        item& it = at("dialog::get_text", index, item_text_field);
        if (it.answered)
            it.text = std::get<std::string>(*it.answered);
        else if (it.set && std::holds_alternative<std::string>(*it.set))
            it.text = std::get<std::string>(*it.set);
        else
            it.text.clear();
        return sc.maybe_null(it.text.c_str());
    }
    // The kept values belong to the scene and not to this handle, so a new preferences dialog
    // reports them after an earlier one was accepted.
    bool do_has_values() override {
        enter("dialog::has_values");
        return sc.maybe_null(id_ == preferences_dialog_id && sc.kept_preferences.has_value());
    }

private:
    struct item {
        int kind = 0;
        std::string label;                 // code page 932
        std::optional<item_value> set;     // from the plug-in (text in code page 932)
        std::optional<item_value> answered;  // from the script (text in code page 932)
        std::string text;                  // what get_text handed out
    };

    // The record is looked up by index on each call, since creating another dialog adds to
    // sc.dialogs and could move its elements.
    shown_dialog& shown() { return sc.dialogs[size_t(index_)]; }

    // Common entry of the item calls: it checks the handle, then the index, then the kind. A bad
    // index fails the call because there is no item to return, while a wrong kind is only reported
    // and the item is returned anyway.
    item& at(const char* what, int index, int kind, int other_kind = -1) {
        enter(what);
        if (index < 0 || size_t(index) >= items_.size()) {
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") on " + describe() + " with " +
                       std::to_string(items_.size()) + " items");
            fail("no such dialog item");
        }
        item& it = items_[size_t(index)];
        if (it.kind != kind && it.kind != other_kind)
            sc.problem(std::string(what) + "(" + std::to_string(index) + ") on a " + kind_name(it.kind) + " of " +
                       describe());
        return it;
    }

    // The order is the script's answer, the plug-in's value, the kept preference, then false. A
    // box set to true by the plug-in, kept as false and not answered therefore reads true.
    bool bool_of(size_t index) {
        const item& it = items_[index];
        if (it.answered && std::holds_alternative<bool>(*it.answered)) return std::get<bool>(*it.answered);
        if (it.set && std::holds_alternative<bool>(*it.set)) return std::get<bool>(*it.set);
        if (id_ == preferences_dialog_id && sc.kept_preferences) {
            auto k = sc.kept_preferences->find(int(index));
            if (k != sc.kept_preferences->end()) return k->second;
        }
        return false;
    }

    // An answer that doesn't fit is counted in sc.unfit_answers and reported, and the run goes on
    // with the remaining answers.
    void take_answer(int index, const item_value& value) {
        const std::string where = "answer for item " + std::to_string(index) + " of " + describe();
        if (index < 0 || size_t(index) >= items_.size()) {
            ++sc.unfit_answers;
            sc.problem(where + ": no such item");
            return;
        }
        item& it = items_[size_t(index)];
        if (it.kind == item_check_box && std::holds_alternative<bool>(value)) {
            it.answered = value;
        } else if (it.kind == item_selector && std::holds_alternative<int>(value)) {
            int v = std::get<int>(value);
            // Choices count from 0, so a label "A/B/" has two and accepts 0 and 1. Choice 2 is
            // reported but still stored below, and do_get_int will return it.
            if (v < 0 || v >= choice_count(it.label)) {
                ++sc.unfit_answers;
                sc.problem(where + ": choice " + std::to_string(v) + " of " + std::to_string(choice_count(it.label)));
            }
            it.answered = value;
        } else if (it.kind == item_text_field && std::holds_alternative<std::string>(value)) {
            // Scripted text is converted once here, so that do_get_text can return it in the
            // plug-in's code page.
            it.answered = item_value(to_cp932(std::get<std::string>(value)));
        } else {
            ++sc.unfit_answers;
            sc.problem(where + ": wrong value type for a " + std::string(kind_name(it.kind)));
        }
    }

    int32_t id_;
    int index_;
    std::vector<item> items_;
};

// The record is added before the handle is made, because the handle needs its index. Records stay
// in sc.dialogs after the handle is released, one for each dialog created.
tendrel::dialog* scene::do_create_dialog(int32_t id) {
    call("host::create_dialog");
    shown_dialog shown;
    shown.id = id;
    dialogs.push_back(std::move(shown));
    int index = int(dialogs.size() - 1);
    return d->hand_out<sim_dialog>(*this, id, index);
}

} // namespace tendrel::sim
