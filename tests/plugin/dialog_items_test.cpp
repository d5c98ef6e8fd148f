// The README's table of dialog items, which scene files answer by number,
// names each item as the dialogs number it.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "dialogs/child_dialog.h"
#include "dialogs/parent_dialog.h"
#include "plugin/preferences.h"
#include "tests/support/fixture.h"

namespace tendrel::test {

TEST(DialogItems, ReadmeTableMatchesTheNames) {
    // The outer key is the enumeration as the README spells it, the inner key the item text
    // between backquotes. Both are compared as strings, so name(0) must be written with its
    // parentheses.
    const std::map<std::string, std::map<std::string, int>> dialogs = {
        {"child_item",
         {{"active", child_item::active},
          {"name(0)", child_item::name(0)},
          {"name(4)", child_item::name(4)},
          {"slot(0)", child_item::slot(0)},
          {"slot(4)", child_item::slot(4)},
          {"max_limited", child_item::max_limited},
          {"min_limited", child_item::min_limited},
          {"formula", child_item::formula},
          {"show_result", child_item::show_result},
          {"print_errors", child_item::print_errors},
          {"delete_keys", child_item::delete_keys},
          {"activate", child_item::activate},
          {"abandon", child_item::abandon}}},
        {"slot_choice", {{"pick", slot_choice::pick}, {"remove", slot_choice::remove}}},
        {"abandon_choice",
         {{"remove", abandon_choice::remove},
          {"bake_all_frames", abandon_choice::bake_all_frames},
          {"bake_parent_keys", abandon_choice::bake_parent_keys}}},
        {"parent_item",
         {{"calc_while_dragging", parent_item::calc_while_dragging}, {"on_close", parent_item::on_close}}},
        {"preferences_item",
         {{"use_beta_functions", preferences_item::use_beta_functions},
          {"optimize_calculation", preferences_item::optimize_calculation}}},
    };
    std::ifstream in(std::string(TENDREL_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md";
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const size_t table = readme.find("| child info (`child_item`");
    // Stops here because substr would throw on npos.
    ASSERT_NE(table, std::string::npos) << "no item table in README.md";
    std::istringstream rows(readme.substr(table));
    // Each row names its enumeration; inside it a "(`slot_choice`: ..." part
    // switches to the choices until the parenthesis closes.
    const std::regex token(R"(\(`(\w+)`|\)|(\d+) `([\w()0-9]+)`)");
    std::map<std::string, int> found;
    std::string row;
    // Starts at the child info row, past any table header, and ends at the first line without a
    // leading "| ", so later text is not read.
    while (std::getline(rows, row) && row.rfind("| ", 0) == 0) {
        std::string outer, current;
        // An item such as "5 `name(0)`" is matched whole from its number, so its closing
        // parenthesis is not taken for the end of a choice list.
        for (std::sregex_iterator t(row.begin(), row.end(), token), end; t != end; ++t) {
            const std::smatch& m = *t;
            if (m[1].matched) {
                // The first enumeration of a row stays its outer one; later ones change just the
                // current one.
                if (outer.empty()) outer = current = m[1];
                else current = m[1];
            } else if (m[0] == ")") {
                // Items after a closed list belong to the row's own enumeration again.
                current = outer;
            } else {
                SCOPED_TRACE(row);
                const auto names = dialogs.find(current);
                // Must stop the test: the next line dereferences the iterator.
                ASSERT_NE(names, dialogs.end()) << "unknown enumeration " << current;
                const auto value = names->second.find(m[3]);
                ASSERT_NE(value, names->second.end()) << current << "::" << m[3] << " is not a name";
                EXPECT_EQ(std::stoi(m[2]), value->second) << current << "::" << m[3];
                ++found[current];
            }
        }
    }
    // Catches names the README leaves out: two abandon_choice items would give 2 against 3. An
    // enumeration never seen counts as 0, since operator[] creates it.
    for (const auto& [name, names] : dialogs) EXPECT_EQ(found[name], int(names.size())) << name << " in README.md";
}

} // namespace tendrel::test
