// The plug-in frame: exports, factory and component answers.
#include <cstring>
#include <set>

#include "host/error.h"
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

// Labels the altered identifiers in failure traces.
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
        // Still counts as refused, so a caller does not go on to use the place; the failure is
        // already recorded.
        return true;
    }
    return false;
}

// Gives these tests their own suite name; the plugin and scene come from plugin_test.
class Components : public plugin_test {};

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
        // Each identifier has one entry, at index 0. Past it, and for a negative index, the id is
        // 0 and the name null.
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
            // Flips the lowest and then the highest bit of each of the 16 bytes, 32 variants per
            // identifier, so a comparison that skips a byte or ignores either bit is noticed.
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
        // Counting starts at 0 here, so a reference the factory took and kept would show in the
        // last check.
        struct outer_object final : component_of<outer_object, unknown_interface> {};
        outer_object outer;
        // A known non-null value, compared but never used as an object. It shows a store of null
        // as well as a store of a component.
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
        // A throw leaves made null, so the test must end before using it.
        ASSERT_FALSE(refused(*c.iid, nullptr, &made));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->count(), 1);
        // The factory returns the base interface; the downcast relies on both components being
        // plugin_interface objects.
        auto* component = static_cast<plugin_interface*>(made);
        EXPECT_EQ(component->component_id(0), c.id);
        EXPECT_TRUE(component->is_valid());
        // Holds its own address, a non-null value that would change if the failed query wrote to
        // it.
        void* out = &out;
        // Even the attribute component refuses its own identifier here: components are obtained
        // through the factory, not by query.
        EXPECT_EQ(component->query_interface(attribute_iid.bytes, &out), no_such_interface);
        EXPECT_EQ(out, &out);
        // The count goes 1, 2, 1, 0. After the last release both made and component dangle, so
        // nothing may follow it.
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
    // Fills the record with non-zero bytes first, so a word the component left unwritten would
    // fail the zero check below.
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(a.record_query_10(&record, 0), &record);
    EXPECT_TRUE(record.enabled);
    // The six words carry nothing of the plug-in's stack to the host.
    for (int32_t word : record.words) EXPECT_EQ(word, 0);
    EXPECT_EQ(a.value_query_11(0), 1);
    EXPECT_EQ(a.value_query_12(0), 0);
    EXPECT_EQ(a.value_query_13(0), 0);
    EXPECT_EQ(a.value_query_14(0), 0);
    // These answers must come from the component alone, without asking the host.
    EXPECT_EQ(sc.host_calls, 0);
}

// Operations neither component answers keep the interface defaults.
TEST_F(Components, UnansweredOperationsKeepTheDefaults) {
    // The cast gives both list elements one type, which the deduced initializer list requires.
    for (plugin_interface* c : {static_cast<plugin_interface*>(&plugin->attribute()), &plugin->preferences()}) {
        SCOPED_TRACE(c->component_id(0));
        EXPECT_EQ(c->flags_query(0), 0);
        try {
            // The default throws a plain int, so the handler must catch int; an exception of
            // another type would escape and fail the test.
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
    // One joint passed through both interfaces, as a part for the value callbacks and as a shape
    // for the others.
    part* parts[] = {&j};
    shape* shapes[] = {&j};
    plugin_interface& prefs = plugin->preferences();
    prefs.current_joint_value_changed(0, sc, 1, parts, 0);
    prefs.sequence_changed(0, 5.0f, sc, 1, parts, 0);
    prefs.active_shapes_changed(0, sc, 1, 0, 0, shapes, 0);
    prefs.shapes_copied(0, sc, 1, shapes, 0, 0);
    plugin->attribute().start_up(0, sc, 0);
    plugin->attribute().show_preferences(sc, &sc, 0);
    // A callback that did work would have shown as a host call or an event.
    EXPECT_EQ(sc.host_calls, 0);
    EXPECT_TRUE(sc.events.empty());
}

// The whole life of the plug-in as a host sees it: load, create, release.
TEST(PluginLibrary, SessionLifecycle) {
    // Declared outside the block so that it outlives the session, whose end must come before the
    // check for leftovers.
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
        // The message must contain the path, so a user can tell which file failed to load.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/Tendrel.so"), std::string::npos) << e.what();
    }
}

} // namespace tendrel::test
