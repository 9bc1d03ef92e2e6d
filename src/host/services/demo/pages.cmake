# The demo service's pages stay readable text in pages/; the build turns them
# into a source file of strings that the service compiles at start-up.
#
# Included by the top-level CMakeLists.txt, where kap_host is made, it adds
# the command that writes that file; run as a script (cmake -P, with OUTPUT
# and PAGES, "|"-separated), it writes it.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" pages "${PAGES}")
  list(SORT pages)
  set(out "// Generated from src/host/services/demo/pages/*.page by pages.cmake.\n")
  string(APPEND out "#include \"host/services/demo/page_sources.h\"\n\nnamespace demo {\nnamespace {\n\n")
  string(APPEND out "constexpr PageSource kPageSources[] = {\n")
  foreach(page IN LISTS pages)
    get_filename_component(name "${page}" NAME_WE)
    file(READ "${page}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(APPEND out "    {\"${name}\", {\"${escaped}\", ${size}}},\n")
  endforeach()
  string(APPEND out "};\n\n}  // namespace\n\n")
  string(APPEND out "std::span<const PageSource> page_sources() { return kPageSources; }\n\n}  // namespace demo\n")
  file(WRITE "${OUTPUT}.tmp" "${out}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

file(GLOB KAP_DEMO_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pages/*.page)
set(KAP_DEMO_PAGE_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/demo_page_sources.cpp)
string(REPLACE ";" "|" pages_arg "${KAP_DEMO_PAGES}")
add_custom_command(
  OUTPUT ${KAP_DEMO_PAGE_SOURCES}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KAP_DEMO_PAGE_SOURCES} -DPAGES=${pages_arg}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${KAP_DEMO_PAGES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the demo service's pages"
  VERBATIM)
target_sources(kap_host PRIVATE ${KAP_DEMO_PAGE_SOURCES})
