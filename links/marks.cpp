#include "links/marks.h"

#include <string>

#include "host/messenger.h"
#include "host/error.h"
#include "host/shape.h"
#include "common/report.h"
#include "common/texts.h"

namespace tendrel {

namespace {

constexpr const char parent_word[] = "[parent]";
constexpr const char child_word[] = "[child]";
constexpr size_t child_word_length = sizeof child_word - 1;

// " %d": a blank, then the id in decimal with a '-' for negatives.
std::string blank_and_id(int32_t id) { return " " + std::to_string(id); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// First occurrence of text, starting at or after from and ending by to, that
// is not followed by another decimal digit.
size_t find_whole_number(const std::string& name, const std::string& text, size_t from = 0,
                         size_t to = std::string::npos) {
    for (size_t at = name.find(text, from); at != std::string::npos; at = name.find(text, at + 1)) {
        const size_t end = at + text.size();
        if (end > to) break;
        if (end == name.size() || !is_digit(name[end])) return at;
    }
    return std::string::npos;
}

// Where a child id stands as " id" in the parent mark's list: behind the
// first "[parent]", up to a "[child]" that follows it. The numbers elsewhere
// are the user's own or a child mark's; a name without "[parent]" has none.
size_t find_in_parent_mark(const std::string& name, const std::string& text) {
    const size_t parent_at = name.find(parent_word);
    if (parent_at == std::string::npos) return std::string::npos;
    const size_t list_at = parent_at + sizeof parent_word - 1;
    return find_whole_number(name, text, list_at, name.find(child_word, list_at));
}

std::string cut(const std::string& name, size_t at, size_t count) {
    return name.substr(0, at) + name.substr(at + count);
}

// Cuts at the first `word`; what starts with the first `other` behind it is
// kept. npos when the name holds no `word`.
std::string without_mark(const std::string& name, const char* word, const char* other, bool* changed) {
    const size_t at = name.find(word);
    if (changed) *changed = at != std::string::npos;
    if (at == std::string::npos) return name;
    std::string out = name.substr(0, at);
    const size_t rest = name.find(other, at + std::char_traits<char>::length(word));
    if (rest != std::string::npos) out += name.substr(rest);
    return out;
}

std::string name_of(shape& s) {
    const char* n = s.name();
    return n ? std::string(n) : std::string();
}

} // namespace

bool has_parent_mark(const std::string& name) { return name.find(parent_word) != std::string::npos; }

bool has_child_mark(const std::string& name) { return name.find(child_word) != std::string::npos; }

bool shows_child_mark(const std::string& name, int32_t id) {
    const size_t child_at = name.find(child_word);
    if (child_at == std::string::npos) return false;
    const std::string mark = child_word + blank_and_id(id);
    const size_t end = child_at + mark.size();
    return name.compare(child_at, mark.size(), mark) == 0 && (end >= name.size() || !is_digit(name[end]));
}

bool parent_mark_shows(const std::string& name, int32_t child_id) {
    return find_in_parent_mark(name, blank_and_id(child_id)) != std::string::npos;
}

std::string name_with_added_child(const std::string& name, int32_t child_id) {
    const size_t parent_at = name.find(parent_word);
    if (parent_at == std::string::npos) return name + parent_word + blank_and_id(child_id);
    const size_t child_at = name.find(child_word);
    if (child_at != std::string::npos && parent_at < child_at)
        return name.substr(0, child_at) + blank_and_id(child_id) + name.substr(child_at);
    return name + blank_and_id(child_id);
}

std::string name_without_child(const std::string& name, int32_t child_id, bool* changed) {
    const std::string text = blank_and_id(child_id);
    const size_t at = find_in_parent_mark(name, text);
    if (changed) *changed = at != std::string::npos;
    if (at == std::string::npos) return name;
    return cut(name, at, text.size());
}

std::string name_without_parent_mark(const std::string& name, bool* changed) {
    return without_mark(name, parent_word, child_word, changed);
}

std::string name_without_child_mark(const std::string& name, bool* changed) {
    return without_mark(name, child_word, parent_word, changed);
}

std::string name_with_renewed_child_mark(const std::string& name, int32_t new_id, bool* changed) {
    const size_t child_at = name.find(child_word);
    if (changed) *changed = child_at != std::string::npos;
    if (child_at == std::string::npos) return name;
    const size_t word_end = child_at + child_word_length;
    std::string out = name.substr(0, word_end) + blank_and_id(new_id);
    const size_t parent_at = name.find(parent_word, word_end);
    if (parent_at != std::string::npos) out += name.substr(parent_at);
    return out;
}

std::string name_with_child_mark(const std::string& name, int32_t id, bool* changed) {
    const size_t child_at = name.find(child_word);
    if (child_at == std::string::npos) {
        if (changed) *changed = true;
        return name + child_word + blank_and_id(id);
    }
    // The name has a child mark already: kept when it shows this id,
    // renewed when it shows another, never a second one.
    if (shows_child_mark(name, id)) {
        if (changed) *changed = false;
        return name;
    }
    return name_with_renewed_child_mark(name, id, changed);
}

// A mark is added to the name the host gives; with none given, writing
// the mark alone would cost the user the name.
namespace {
std::string name_to_mark(shape& joint) {
    const char* n = joint.given_name();
    if (!n) throw error();
    return n;
}
} // namespace

void add_to_parent_mark(shape& joint, int32_t child_id) {
    joint.set_name(name_with_added_child(name_to_mark(joint), child_id).c_str());
}

void remove_from_parent_mark(shape& joint, int32_t child_id) {
    bool changed = false;
    const std::string renamed = name_without_child(name_of(joint), child_id, &changed);
    if (changed) joint.set_name(renamed.c_str());
}

void strip_parent_mark(shape& joint) {
    bool changed = false;
    const std::string renamed = name_without_parent_mark(name_of(joint), &changed);
    if (changed) joint.set_name(renamed.c_str());
}

void strip_child_mark(shape& joint) {
    bool changed = false;
    const std::string renamed = name_without_child_mark(name_of(joint), &changed);
    if (changed) joint.set_name(renamed.c_str());
}

void renew_child_mark(shape& joint, int32_t new_id) {
    bool changed = false;
    const std::string renamed = name_with_renewed_child_mark(name_of(joint), new_id, &changed);
    if (changed) joint.set_name(renamed.c_str());
}

void add_child_mark(shape& joint, int32_t id) {
    bool changed = false;
    const std::string renamed = name_with_child_mark(name_to_mark(joint), id, &changed);
    if (changed) joint.set_name(renamed.c_str());
}

void remove_lost_child_id(messenger& m, shape& parent, int32_t id, bool ask) {
    remove_lost_child_id(m, parent, name_of(parent), id, ask);
}

void remove_lost_child_id(messenger& m, shape& parent, const std::string& name, int32_t id, bool ask) {
    const std::string text = blank_and_id(id);
    const size_t child_at = name.find(child_word);
    const size_t parent_at = name.find(parent_word);
    const size_t id_at = find_whole_number(name, text);

    // Diagnostics: the name, then what follows each of the three places; an
    // empty line for a place that is not there.
    auto from = [&](size_t at) { return at == std::string::npos ? std::string() : name.substr(at); };
    m.print_message(name.c_str());
    m.print_message(from(child_at).c_str());
    m.print_message(from(parent_at).c_str());
    m.print_message(from(id_at).c_str());

    // Only a number of the parent mark's list is a child id: a name without
    // "[parent]" holds none, and a "[child]" behind it ends the list.
    const size_t list_id_at = find_in_parent_mark(name, text);
    if (list_id_at == std::string::npos) return;

    if (ask) {
        const std::string question = format_text(in_language(m, texts::delete_lost_child_id), id, name.c_str());
        if (!m.message_box(question.c_str(), true)) return;
    }
    parent.set_name(cut(name, list_id_at, text.size()).c_str());
}

} // namespace tendrel
