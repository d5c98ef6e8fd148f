#pragma once
// The page's files, built into the program (tools/view/page/).
#include <string_view>

namespace tendrel::view {

struct asset {
    std::string_view name;  // view.html
    std::string_view text;
};

// nullptr when no file of the page has this name.
const asset* find_asset(std::string_view name);

} // namespace tendrel::view
