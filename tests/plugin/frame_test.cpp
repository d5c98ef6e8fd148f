// The plug-in frame: exports, factory, component answers, the host-version
// check and the text catalogue.
#include <cstring>
#include <set>

#include "host/error.h"
#include "common/texts.h"
#include "common/version.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

struct identity_case {
    const interface_id* iid;
    int32_t id;
    const char* name;
};
const identity_case identities[] = {
    {&attribute_iid, 0x40000010, "Tendrel..."},
    {&plugin_iid, 0x40000011, "about Tendrel..."},
};

std::string hex(const interface_id& iid) { return sim::to_hex(std::vector<uint8_t>(iid.bytes, iid.bytes + 16)); }

// Calls the library's factory as a host does; true when it threw.
bool refused(const interface_id& iid, unknown_interface* outer, unknown_interface** place) {
    try {
        sim::call_plugin([&] { plugin_library().create_interface(&iid, outer, place, nullptr, nullptr); });
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "error");
        return true;
    } catch (...) {
        ADD_FAILURE() << "create_interface threw something other than the plug-in's error";
        return true;
    }
    return false;
}

class Components : public plugin_test {};
class HostVersion : public scene_test {};

} // namespace

TEST(Exports, AnswerTheHost) {
    auto& lib = plugin_library();
    EXPECT_EQ(lib.get_interface_version(nullptr), 25);
    EXPECT_TRUE(lib.is_resident(nullptr, nullptr, nullptr));
    for (const auto& c : identities) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(lib.has_interface(c.iid, nullptr));
        EXPECT_EQ(lib.get_id(c.iid, 0, nullptr), c.id);
        ASSERT_NE(lib.get_name(c.iid, 0, nullptr, nullptr), nullptr);
        EXPECT_STREQ(lib.get_name(c.iid, 0, nullptr, nullptr), c.name);
        for (int index : {1, 2, -1}) {
            EXPECT_EQ(lib.get_id(c.iid, index, nullptr), 0) << "index " << index;
            EXPECT_EQ(lib.get_name(c.iid, index, nullptr, nullptr), nullptr) << "index " << index;
        }
    }
}

// Every identifier one byte away from a known one is unknown to every export.
TEST(Exports, IdentifiersDifferingInOneByteAreUnknown) {
    auto& lib = plugin_library();
    for (const auto& c : identities) {
        for (int byte = 0; byte < 16; ++byte) {
            for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
                interface_id other = *c.iid;
                other.bytes[byte] ^= flip;
                SCOPED_TRACE(hex(other));
                EXPECT_FALSE(lib.has_interface(&other, nullptr));
                EXPECT_EQ(lib.get_id(&other, 0, nullptr), 0);
                EXPECT_EQ(lib.get_name(&other, 0, nullptr, nullptr), nullptr);
                unknown_interface* place = nullptr;
                EXPECT_TRUE(refused(other, nullptr, &place));
                EXPECT_EQ(place, nullptr);
            }
        }
    }
}

TEST(Exports, CreateInterfaceWithOuterObjectThrowsAndStoresNothing) {
    for (const auto& c : identities) {
        SCOPED_TRACE(c.name);
        struct outer_object : component_of<outer_object, unknown_interface> {};
        outer_object outer;
        auto* sentinel = reinterpret_cast<unknown_interface*>(&outer);
        unknown_interface* place = sentinel;
        EXPECT_TRUE(refused(*c.iid, &outer, &place));
        EXPECT_EQ(place, sentinel);
        EXPECT_EQ(outer.count(), 0);
    }
}

TEST(Exports, NewComponentHasOneReferenceAndOneReleaseEndsIt) {
    for (const auto& c : identities) {
        SCOPED_TRACE(c.name);
        unknown_interface* made = nullptr;
        ASSERT_FALSE(refused(*c.iid, nullptr, &made));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->count(), 1);
        auto* component = static_cast<plugin_interface*>(made);
        EXPECT_EQ(component->component_id(0), c.id);
        EXPECT_TRUE(component->is_valid());
        void* out = &out;
        EXPECT_EQ(component->query_interface(attribute_iid.bytes, &out), no_such_interface);
        EXPECT_EQ(out, &out);
        EXPECT_EQ(made->add_ref(), 2);
        EXPECT_EQ(made->release(), 1);
        EXPECT_EQ(made->release(), 0);  // gone now; a leak shows under the sanitizers
    }
}

// The answers the attribute component gives after ask_shape, in table order.
TEST_F(Components, AttributeComponentConstantAnswers) {
    attribute_interface& a = plugin->attribute();
    EXPECT_EQ(a.component_id(0), 0x40000010);
    EXPECT_FALSE(a.accepts_query_1(0));
    EXPECT_FALSE(a.accepts_query_2(0));
    EXPECT_TRUE(a.accepts_query_3(0));
    EXPECT_FALSE(a.accepts_query_4(0));
    EXPECT_FALSE(a.accepts_query_5(0));
    for (int type : {-1, 0, 1, 2, 3, 100}) EXPECT_EQ(a.accepts_shape_type(type), type == 2) << "type " << type;
    EXPECT_EQ(a.value_query_8(0), 1);
    EXPECT_EQ(a.value_query_9(0), 0);
    info_record record;
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(a.record_query_10(&record, 0), &record);
    EXPECT_TRUE(record.enabled);
    // The six words carry nothing of the plug-in's stack to the host.
    for (int32_t word : record.words) EXPECT_EQ(word, 0);
    EXPECT_EQ(a.value_query_11(0), 1);
    EXPECT_EQ(a.value_query_12(0), 0);
    EXPECT_EQ(a.value_query_13(0), 0);
    EXPECT_EQ(a.value_query_14(0), 0);
    EXPECT_EQ(sc.host_calls, 0);
}

// Operations neither component answers keep the interface defaults.
TEST_F(Components, UnansweredOperationsKeepTheDefaults) {
    for (plugin_interface* c : {static_cast<plugin_interface*>(&plugin->attribute()), &plugin->preferences()}) {
        SCOPED_TRACE(c->component_id(0));
        EXPECT_EQ(c->flags_query(0), 0);
        try {
            sim::call_plugin([&] { return c->minimum_host_version(0); });
            ADD_FAILURE() << "minimum_host_version answered";
        } catch (int n) {
            EXPECT_EQ(n, 32537);
        }
        try {
            sim::call_plugin([&] { return c->unanswered_query(0); });
            ADD_FAILURE() << "unanswered_query answered";
        } catch (int n) {
            EXPECT_EQ(n, 0);
        }
        c->scene_closed(0);
    }
    EXPECT_EQ(plugin->preferences().component_id(0), 0x40000011);
    // Each component leaves the other's callbacks alone.
    auto& j = sc.add_joint("J", 1);
    part* parts[] = {&j};
    shape* shapes[] = {&j};
    plugin_interface& prefs = plugin->preferences();
    prefs.current_joint_value_changed(0, sc, 1, parts, 0);
    prefs.sequence_changed(0, 5.0f, sc, 1, parts, 0);
    prefs.active_shapes_changed(0, sc, 1, 0, 0, shapes, 0);
    prefs.shapes_copied(0, sc, 1, shapes, 0, 0);
    plugin->attribute().start_up(0, sc, 0);
    plugin->attribute().show_preferences(sc, &sc, 0);
    EXPECT_EQ(sc.host_calls, 0);
    EXPECT_TRUE(sc.events.empty());
}

struct version_case {
    bool japanese;
    const char* name;
    const char* expected;  // UTF-8
};

TEST_F(HostVersion, AtTheMinimumShowsNothing) {
    for (int version : {32537, 32538, 40000}) {
        sc.host_version = version;
        EXPECT_TRUE(check_host_version(sc, 32537, "Tendrel ver.2.1.1")) << version;
    }
    EXPECT_TRUE(sc.events.empty());
}

TEST(HostVersionBox, BelowTheMinimumShowsTheVersionBox) {
    const version_case cases[] = {
        {false, "Tendrel ver.2.1.1", "Tendrel ver.2.1.1 cannot work correctly on this version of Shade."},
        {true, "Tendrel ver.2.1.1", "Tendrel ver.2.1.1はこのバージョンのShadeでは正しく動作できません。"},
        {false, nullptr, "This plugin cannot work correctly on this version of Shade."},
        {true, nullptr, "このプラグインはこのバージョンのShadeでは正しく動作できません。"},
        // A name is inserted, never read as a format.
        {false, "%s%d%n", "%s%d%n cannot work correctly on this version of Shade."},
    };
    for (const auto& c : cases) {
        for (int version : {32536, 0, -40000}) {
            SCOPED_TRACE(std::string(c.japanese ? "Japanese, " : "English, ") + (c.name ? c.name : "no name") +
                         ", version " + std::to_string(version));
            scene sc;
            sc.japanese = c.japanese;
            sc.host_version = version;
            EXPECT_FALSE(check_host_version(sc, 32537, c.name));
            ASSERT_EQ(sc.events.size(), 1u);
            EXPECT_EQ(sc.events[0].kind, sim::event::notice);
            EXPECT_EQ(sc.events[0].text, c.expected);
            expect_clean(sc);
        }
    }
}

TEST(Error, SaysError) {
    error e;
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "error");
}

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
    ASSERT_EQ(texts::count, int(std::size(catalogue)));
    std::set<std::string> seen;
    for (int i = 0; i < texts::count; ++i) {
        const auto& entry = texts::all[i];
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(seen.insert(entry.key).second) << "listed twice";
        const catalogue_case* expected = nullptr;
        for (const auto& c : catalogue)
            if (std::strcmp(c.key, entry.key) == 0) expected = &c;
        ASSERT_NE(expected, nullptr) << "not in the expected table";
        EXPECT_STREQ(entry.value->english, expected->english);
        EXPECT_EQ(sim::to_utf8(entry.value->japanese), expected->japanese);
        // Code page 932, not UTF-8, reaches the host.
        EXPECT_EQ(entry.value->japanese, sim::to_cp932(expected->japanese));
    }
}

TEST_F(HostVersion, InLanguageAsksTheHostEachTime) {
    EXPECT_STREQ(in_language(sc, texts::active), "active");
    sc.japanese = true;
    EXPECT_EQ(sim::to_utf8(in_language(sc, texts::active)), "アクティブ");
    EXPECT_EQ(sc.host_calls, 2);
}

// The whole life of the plug-in as a host sees it: load, create, release.
TEST(PluginLibrary, SessionLifecycle) {
    scene sc;
    {
        sim::session s(plugin_library().create_interface, sc);
        EXPECT_EQ(s.attribute().count(), 1);
        EXPECT_EQ(s.preferences().count(), 1);
        EXPECT_EQ(s.attribute().component_id(0), 0x40000010);
        EXPECT_EQ(s.preferences().component_id(0), 0x40000011);
    }
    expect_clean(sc);
}

TEST(PluginLibrary, LoadFailureIsAClearError) {
    try {
        sim::plugin_library lib("/nonexistent/Tendrel.so");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/Tendrel.so"), std::string::npos) << e.what();
    }
}

} // namespace tendrel::test
