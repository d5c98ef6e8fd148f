// Compiled with -fexec-charset=CP932: the Japanese literals below are UTF-8 in
// the source and code page 932 in the library.
#include "common/texts.h"

namespace tendrel {

// The host is asked on each call and nothing is cached here. The result points at a string
// literal, so callers must not free it.
const char* in_language(messenger& m, const text& t) {
    return m.is_japanese() ? t.japanese : t.english;
}

namespace texts {
// These const objects have external linkage only because texts.h, included above, declares them
// extern.
const text this_plugin{"This plugin", "このプラグイン"};
// Both forms need the same conversions in the same order, since format_text gets one argument list
// for either language. A percent sign or slash is never the second byte of a code page 932
// character, so neither turns up inside Japanese text by accident.
const text version_too_old{"%s cannot work correctly on this version of Shade.",
                           "%sはこのバージョンのShadeでは正しく動作できません。"};
const text use_beta_functions{"Use beta functions", "ベータ機能を使用する"};
const text optimize_calculation{"Optimize calculation", "演算最適化"};
const text lost_every_child{
    "\"%s\" lost every [child]. It returns to a nomal joint without property of [parent].",
    "「%s」は全ての[child]を失いました。[parent]属性を失って通常のジョイントに戻ります。"};
const text bake_progress{"Tendrel in calc...", "Tendrel計算中..."};
const text regist_as_child{"This joint is not linked as [child] yet. Regist this as a [child] ?",
                           "このジョイントはまだ子ジョイントとして登録されていません。新規に登録しますか？"};
const text select_child_caption{"Select [child]/none", "[child]を選択/しない"};
const text every_child_lost{"Every child has lost. This joint is no longer a [parent].",
                            "全ての[child]が失われています。[parent]情報を廃棄して通常のジョイントに戻します。"};
const text parent_dialog_title{"Tendrel [parent] info.", "Tendrel 親ジョイント情報"};
const text calc_while_dragging{"Calculate while mouse dragging (beta function)",
                               "マウス・ドラッグ中に計算する。(β機能)"};
const text when_you_close{"When you close this dialog...", "このダイアログを閉じるときに..."};
// The number comes before the name in both languages; swapped in one, the string pointer would be
// read as %d.
const text delete_lost_child_id{"ID=%d's [child] is already lost. Delete this ID from the name of \"%s\"?",
                                "ID=%d の[child]は既に失われています。「%s」の名前から、このIDを削除します。"};
const text parent_lost{"The joint linked as [parent] %c is already lost.",
                       "[parent] %c のリンク先ジョイントは失われています。"};
const text child_dialog_title{"Tendrel [child] info.", "Tendrel 子ジョイント情報"};
const text active{"active", "アクティブ"};
const text parents{"Parents", "親ジョイント"};
// Fills the name field of a slot without a parent. apply_child_dialog sets names only on parents
// that were found, so this text is not written back.
const text no_parent_linked{"(no parent linked)", "(親ジョイント未登録)"};
const text max_limited{"Max limited", "ジョイント最大値制限"};
const text min_limited{"Min limited", "ジョイント最小値制限"};
const text show_result{"Show result to message window.", "計算結果をメッセージに表示"};
// Stored inverted: ticking this clears flag_quiet.
const text print_error_message{"Print error message.", "エラーメッセージを出す"};
const text delete_key_points{"Delete key points when rendered in animation .",
                             "動画レンダリング時にモーション・キーポイントを削除"};
// The caption comes first, then the choices counted from 0: none is 0, A is 1 and E is 5, which
// show_child_dialog turns into slots[c - 1]. Both languages need the same order.
const text select_parent_choices{"Select [parent]/none/A/B/C/D/E", "[parent]選択/しない/A/B/C/D/E"};
// After the caption, the blank is choice 0, plain deletion 1, baking all frames 2 and baking on
// parent keys 3, matching abandon_choice. A slash added inside a label would shift the later
// numbers.
const text abandon_choices{
    "This [child] info/ /Delete/Delete ->Bake joint values on all frames/Delete ->Bake joint values on [parent] key frames",
    "この[child]情報を/ /廃棄/廃棄->全フレーム、ジョイント値焼きつけ/廃棄->[parent]のキーフレーム位置にジョイント値焼きつけ"};
// Asked only when the option is newly ticked and the child is not being abandoned; declining
// leaves flag_delete_keys off.
const text delete_keys_caution{
    "Caution! : If you set motion key points to this joint, they will be abandoned automatically.",
    "注意！：このジョイントにモーション・キーポイントを設定しても、自動的に廃棄されます。"};
const text abandon_question{"Are you sure to abandon all [child] info and leave this back to a normal joint?",
                            "本当に全ての[child]情報を廃棄して、通常のジョイントに戻しますか？"};
const text select_joint_prompt{"Select joint for \"[parent] %c\" on Browser.",
                               "親ジョイント%cに登録するジョイントをブラウザで選択して下さい。"};
const text cannot_parent_self{"You can't make yourself your parent. Please select again.",
                              "自分自身を自分の親には出来ません。再度選択して下さい。"};
const text not_a_joint{"That is not a joint object. Please select again.",
                       "それはジョイントではありません。再度選択して下さい。"};
const text endless_loop{"That joint cannot be registered because it causes endless-loop. Please select again.",
                        "そのジョイントは無限ループになるため登録出来ません。再度選択して下さい。"};

#define TENDREL_ENTRY(name) {#name, &name}
// Filled by hand: a text left out still compiles but is missed by checks that walk the catalogue.
const entry all[] = {
    TENDREL_ENTRY(this_plugin),        TENDREL_ENTRY(version_too_old),
    TENDREL_ENTRY(use_beta_functions), TENDREL_ENTRY(optimize_calculation),
    TENDREL_ENTRY(lost_every_child),   TENDREL_ENTRY(bake_progress),
    TENDREL_ENTRY(regist_as_child),    TENDREL_ENTRY(select_child_caption),
    TENDREL_ENTRY(every_child_lost),   TENDREL_ENTRY(parent_dialog_title),
    TENDREL_ENTRY(calc_while_dragging), TENDREL_ENTRY(when_you_close),
    TENDREL_ENTRY(delete_lost_child_id), TENDREL_ENTRY(parent_lost),
    TENDREL_ENTRY(child_dialog_title), TENDREL_ENTRY(active),
    TENDREL_ENTRY(parents),            TENDREL_ENTRY(no_parent_linked),
    TENDREL_ENTRY(max_limited),        TENDREL_ENTRY(min_limited),
    TENDREL_ENTRY(show_result),        TENDREL_ENTRY(print_error_message),
    TENDREL_ENTRY(delete_key_points),  TENDREL_ENTRY(select_parent_choices),
    TENDREL_ENTRY(abandon_choices),    TENDREL_ENTRY(delete_keys_caution),
    TENDREL_ENTRY(abandon_question),   TENDREL_ENTRY(select_joint_prompt),
    TENDREL_ENTRY(cannot_parent_self), TENDREL_ENTRY(not_a_joint),
    TENDREL_ENTRY(endless_loop),
};
#undef TENDREL_ENTRY
// Computed here because texts.h declares the array without a size; the 31 entries above give 31.
const int count = sizeof(all) / sizeof(all[0]);
} // namespace texts

} // namespace tendrel
