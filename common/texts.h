#pragma once
#include "host/messenger.h"

namespace tendrel {

// A user-visible text in both languages. english is ASCII; japanese is
// code page 932, ready for the host.
struct text {
    const char* english;
    const char* japanese;
};

// The form the host wants right now (asks messenger::is_japanese).
const char* in_language(messenger& m, const text& t);

// The catalogue. Texts shown in one language only stay beside their code.
namespace texts {
extern const text this_plugin;                 // default plug-in name
extern const text version_too_old;             // %s: plug-in name
extern const text use_beta_functions;
extern const text optimize_calculation;
extern const text lost_every_child;            // %s: parent name
extern const text bake_progress;
extern const text regist_as_child;
extern const text select_child_caption;        // selector caption + "none"
extern const text every_child_lost;
extern const text parent_dialog_title;
extern const text calc_while_dragging;
extern const text when_you_close;
extern const text delete_lost_child_id;        // %d: id, %s: parent name
extern const text parent_lost;                 // %c: slot letter
extern const text child_dialog_title;
extern const text active;
extern const text parents;
extern const text no_parent_linked;
extern const text max_limited;
extern const text min_limited;
extern const text show_result;
extern const text print_error_message;
extern const text delete_key_points;
extern const text select_parent_choices;
extern const text abandon_choices;
extern const text delete_keys_caution;
extern const text abandon_question;
extern const text select_joint_prompt;         // %c: slot letter
extern const text cannot_parent_self;
extern const text not_a_joint;
extern const text endless_loop;

// Every entry above, for checks that walk the whole catalogue.
struct entry {
    const char* key;
    const text* value;
};
extern const entry all[];
extern const int count;
} // namespace texts

} // namespace tendrel
