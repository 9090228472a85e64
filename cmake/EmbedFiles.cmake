# Writes OUTPUT, a C++ source holding each file of INPUTS by file name as
# NAME[] and NAME_COUNT in namespace tolvane::resources.
set(body "// Generated from resources; do not edit.\n#include <string_view>\n#include <utility>\n\nnamespace tolvane::resources {\n\nextern const std::pair<std::string_view, std::string_view> ${NAME}[];\nextern const int ${NAME}Count;\n\nconst std::pair<std::string_view, std::string_view> ${NAME}[] = {\n")
set(count 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" contents)
  string(APPEND body "    {\"${name}\", R\"tolvane_file(${contents})tolvane_file\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "};\n\nconst int ${NAME}Count = ${count};\n\n} // namespace tolvane::resources\n")
file(WRITE "${OUTPUT}" "${body}")
