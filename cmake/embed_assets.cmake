# Writes OUT, a C++ file that holds the files INPUTS (separated by |) as the table
# of tools/view/view_assets.h, each under its file name.
# cmake -DOUT=assets.cpp -DINPUTS="a.html|b.js" -P embed_assets.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(delimiter "tendrel_asset")
set(table "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  file(READ ${input} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw string's end \")${delimiter}\"")
  endif()
  string(APPEND table "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()
file(WRITE ${OUT}.new "// Made by cmake/embed_assets.cmake from tools/view/page/.
#include \"tools/view/view_assets.h\"

namespace tendrel::view {

namespace {
const asset assets[] = {
${table}};
} // namespace

const asset* find_asset(std::string_view name) {
    for (const asset& a : assets)
        if (a.name == name) return &a;
    return nullptr;
}

} // namespace tendrel::view
")
# Unchanged text keeps its time, so nothing is rebuilt for it.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
