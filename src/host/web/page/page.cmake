# The viewers' page stays readable source in this folder (page.html, page.css,
# page.js); the build turns the three into a source file of strings that
# web_page.cpp puts together into one self-contained page.
#
# Included by the top-level CMakeLists.txt, where kap_host is made, it adds
# the command that writes that file; run as a script (cmake -P, with OUTPUT
# and DIR), it writes it.
if(CMAKE_SCRIPT_MODE_FILE)
  set(out "// Generated from src/host/web/page/page.{html,css,js} by page.cmake.\n")
  string(APPEND out "#include \"host/web/page/page_sources.h\"\n\nnamespace host {\n\n")
  set(parts html css js)
  set(names kPageHtml kPageStyle kPageScript)
  foreach(part name IN ZIP_LISTS parts names)
    file(READ "${DIR}/page.${part}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(APPEND out "const std::string_view ${name}{\"${escaped}\", ${size}};\n")
  endforeach()
  string(APPEND out "\n}  // namespace host\n")
  file(WRITE "${OUTPUT}.tmp" "${out}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(KAP_WEB_PAGE_PARTS
  ${CMAKE_CURRENT_LIST_DIR}/page.html ${CMAKE_CURRENT_LIST_DIR}/page.css ${CMAKE_CURRENT_LIST_DIR}/page.js)
set(KAP_WEB_PAGE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/web_page_sources.cpp)
add_custom_command(
  OUTPUT ${KAP_WEB_PAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KAP_WEB_PAGE_SOURCE} -DDIR=${CMAKE_CURRENT_LIST_DIR}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${KAP_WEB_PAGE_PARTS} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the web viewers' page"
  VERBATIM)
target_sources(kap_host PRIVATE ${KAP_WEB_PAGE_SOURCE})
