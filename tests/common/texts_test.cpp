// The text catalogue: every text exact in both languages, and the language
// asked of the host each time.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "common/texts.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// Checks the plug-in's user texts against a second, independent table, and checks how they reach
// the host. The catalogue test pairs each entry with its expected row by key and compares the
// English directly and the Japanese in both encodings; as_literal() then prints the right bytes in
// a form that can be pasted into the source. Another test scans the plug-in's source folders for
// bytes outside ASCII. The last one switches the simulated host's language between two lookups and
// counts the host calls.
class InLanguage : public scene_test {};

// Code page 932 bytes as the catalogue's source writes them: ASCII as it is,
// both bytes of a double-byte character (whose second byte may be ASCII) as
// escapes, and a new literal where a hex digit follows an escape.
std::string as_literal(const std::string& cp932) {
    std::string out = "\"";
    // A hex escape in C++ swallows every hex digit after it, so a plain digit or a letter from A
    // to F must start a new literal. Bytes 83 41 followed by B give "\x83\x41" "B"; followed by G,
    // no break is needed.
    bool after_escape = false;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cp932[i]);
        // The first bytes of double-byte characters in code page 932. The bytes between the two
        // ranges, A1 to DF, are half-width katakana and stand alone.
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (byte < 0x80) {
            if (after_escape && std::isxdigit(byte)) out += "\" \"";
            // Quotes and backslashes are escaped here only as characters of their own. A second
            // byte of 5C, the backslash's code, is written as a hex escape below.
            if (byte == '"' || byte == '\\') out += '\\';
            out += static_cast<char>(byte);
            after_escape = false;
            continue;
        }
        // A lead byte at the very end has no partner, so it is written alone and nothing is read
        // beyond the text.
        const size_t width = lead && i + 1 < cp932.size() ? 2 : 1;
        for (size_t k = 0; k < width; ++k) {
            char hex[5];
            // The cast keeps a byte such as 83 from being extended as a negative char, which would
            // print as ffffff83 and be cut off by the buffer.
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(cp932[i + k]));
            out += hex;
        }
        // The loop adds the other one.
        i += width - 1;
        after_escape = true;
    }
    return out + "\"";
}

} // namespace

// One expected text in both languages. The Japanese is kept readable here as UTF-8, which is
// possible because the ASCII test does not scan the tests folder. Placeholders such as %s and %d
// and the slashes between choices are part of the text and must match as well.
struct catalogue_case {
    const char* key;
    const char* english;
    const char* japanese;  // UTF-8
};

// The user texts, as the user must see them.
const catalogue_case catalogue[] = {
    {"this_plugin",
     "This plugin",
     "このプラグイン"},
    {"version_too_old",
     "%s cannot work correctly on this version of Shade.",
     "%sはこのバージョンのShadeでは正しく動作できません。"},
    {"use_beta_functions",
     "Use beta functions",
     "ベータ機能を使用する"},
    {"optimize_calculation",
     "Optimize calculation",
     "演算最適化"},
    {"lost_every_child",
     "\"%s\" lost every [child]. It returns to a nomal joint without property of [parent].",
     "「%s」は全ての[child]を失いました。[parent]属性を失って通常のジョイントに戻ります。"},
    {"bake_progress",
     "Tendrel in calc...",
     "Tendrel計算中..."},
    {"regist_as_child",
     "This joint is not linked as [child] yet. Regist this as a [child] ?",
     "このジョイントはまだ子ジョイントとして登録されていません。新規に登録しますか？"},
    {"select_child_caption",
     "Select [child]/none",
     "[child]を選択/しない"},
    {"every_child_lost",
     "Every child has lost. This joint is no longer a [parent].",
     "全ての[child]が失われています。[parent]情報を廃棄して通常のジョイントに戻します。"},
    {"parent_dialog_title",
     "Tendrel [parent] info.",
     "Tendrel 親ジョイント情報"},
    {"calc_while_dragging",
     "Calculate while mouse dragging (beta function)",
     "マウス・ドラッグ中に計算する。(β機能)"},
    {"when_you_close",
     "When you close this dialog...",
     "このダイアログを閉じるときに..."},
    {"delete_lost_child_id",
     "ID=%d's [child] is already lost. Delete this ID from the name of \"%s\"?",
     "ID=%d の[child]は既に失われています。「%s」の名前から、このIDを削除します。"},
    {"parent_lost",
     "The joint linked as [parent] %c is already lost.",
     "[parent] %c のリンク先ジョイントは失われています。"},
    {"child_dialog_title",
     "Tendrel [child] info.",
     "Tendrel 子ジョイント情報"},
    {"active",
     "active",
     "アクティブ"},
    {"parents",
     "Parents",
     "親ジョイント"},
    {"no_parent_linked",
     "(no parent linked)",
     "(親ジョイント未登録)"},
    {"max_limited",
     "Max limited",
     "ジョイント最大値制限"},
    {"min_limited",
     "Min limited",
     "ジョイント最小値制限"},
    {"show_result",
     "Show result to message window.",
     "計算結果をメッセージに表示"},
    {"print_error_message",
     "Print error message.",
     "エラーメッセージを出す"},
    {"delete_key_points",
     "Delete key points when rendered in animation .",
     "動画レンダリング時にモーション・キーポイントを削除"},
    {"select_parent_choices",
     "Select [parent]/none/A/B/C/D/E",
     "[parent]選択/しない/A/B/C/D/E"},
    {"abandon_choices",
     "This [child] info/ /Delete/Delete ->Bake joint values on all frames/Delete ->Bake joint values on [parent] key frames",
     "この[child]情報を/ /廃棄/廃棄->全フレーム、ジョイント値焼きつけ/廃棄->[parent]のキーフレーム位置にジョイント値焼きつけ"},
    {"delete_keys_caution",
     "Caution! : If you set motion key points to this joint, they will be abandoned automatically.",
     "注意！：このジョイントにモーション・キーポイントを設定しても、自動的に廃棄されます。"},
    {"abandon_question",
     "Are you sure to abandon all [child] info and leave this back to a normal joint?",
     "本当に全ての[child]情報を廃棄して、通常のジョイントに戻しますか？"},
    {"select_joint_prompt",
     "Select joint for \"[parent] %c\" on Browser.",
     "親ジョイント%cに登録するジョイントをブラウザで選択して下さい。"},
    {"cannot_parent_self",
     "You can't make yourself your parent. Please select again.",
     "自分自身を自分の親には出来ません。再度選択して下さい。"},
    {"not_a_joint",
     "That is not a joint object. Please select again.",
     "それはジョイントではありません。再度選択して下さい。"},
    {"endless_loop",
     "That joint cannot be registered because it causes endless-loop. Please select again.",
     "そのジョイントは無限ループになるため登録出来ません。再度選択して下さい。"},
};

TEST(Texts, CatalogueHoldsTheExactTexts) {
    // With equal counts, no key listed twice and each key found below, no row of the expected
    // table can be left over, so the table needs no second pass. A new text must therefore be
    // added in both places.
    ASSERT_EQ(texts::count, int(std::size(catalogue)));
    std::set<std::string> seen;
    for (int i = 0; i < texts::count; ++i) {
        const auto& entry = texts::all[i];
        // Names the key in each failure of this round, since the checks below show only the texts.
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(seen.insert(entry.key).second) << "listed twice";
        const catalogue_case* expected = nullptr;
        for (const auto& c : catalogue)
            if (std::strcmp(c.key, entry.key) == 0) expected = &c;
        // Must be an ASSERT: the lines below read through this pointer.
        ASSERT_NE(expected, nullptr) << "not in the expected table";
        EXPECT_STREQ(entry.value->english, expected->english);
        // Compared as UTF-8 first, so that a failure shows readable Japanese.
        EXPECT_EQ(sim::to_utf8(entry.value->japanese), expected->japanese);
        // Code page 932, not UTF-8, reaches the host.
        const std::string cp932 = sim::to_cp932(expected->japanese);
        // The check above is not enough alone, because code page 932 has characters with more than
        // one code, and these decode to the same UTF-8. This one demands the very bytes that the
        // conversion produces.
        EXPECT_EQ(entry.value->japanese, cp932) << "in common/texts.cpp: " << as_literal(cp932);
    }
}

// Every source of the plug-in is ASCII: a compiler reads it in whatever
// character set its system uses (a Microsoft compiler on a Japanese system
// reads code page 932) and the texts still reach the host as written.
TEST(Texts, PlugInSourcesAreAscii) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const char* folder : {"host", "common", "formula", "links", "evaluation", "dialogs", "plugin"}) {
        // Looks at the folder itself and not below it, so sources in a subfolder would go unread.
        // A folder that does not exist throws, which fails the test.
        for (const auto& f : fs::directory_iterator(fs::path(TENDREL_SOURCE_DIR) / folder)) {
            const auto ext = f.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            // Binary mode, so the bytes are checked exactly as stored.
            std::ifstream in(f.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            size_t line = 1;
            for (char ch : text) {
                if (ch == '\n') ++line;
                // Where char is signed, a byte such as 83 is negative and would never compare as
                // 0x80 or more without the cast.
                if (static_cast<unsigned char>(ch) >= 0x80) {
                    ADD_FAILURE() << f.path().string() << ":" << line << ": a byte outside ASCII";
                    // One report per file, at its first such byte; the scan then goes on with the
                    // next file.
                    break;
                }
            }
        }
    }
    // Guards against passing because hardly any file was looked at.
    EXPECT_GT(files, 20);
}

TEST_F(InLanguage, InLanguageAsksTheHostEachTime) {
    EXPECT_STREQ(in_language(sc, texts::active), "active");
    // Set directly on the scene, which counts no host call.
    sc.japanese = true;
    EXPECT_EQ(sim::to_utf8(in_language(sc, texts::active)), "アクティブ");
    // One call for each lookup. If the language were remembered after the first, the count would
    // be 1 and the second text would still be English.
    EXPECT_EQ(sc.host_calls, 2);
}

} // namespace tendrel::test
