# cmake -DINPUT=<catalog.json> -DOUTPUT=<file.cpp> -P embed_catalog.cmake
# Writes the catalog's exact bytes as a C++ array, so no escaping can alter them.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from catalog.json; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace tarnwick::language {\n"
  "namespace {\n"
  "constexpr char catalog_bytes[] = {\n    ${bytes}};\n"
  "} // namespace\n"
  "extern constinit const std::string_view catalog_text(catalog_bytes, ${size});\n"
  "} // namespace tarnwick::language\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
