# The demo service's pages stay readable text in pages/; the build turns them
# into a source file of strings that the service compiles at start-up.
# Included by the top-level CMakeLists.txt, where kap_host is made.
file(GLOB KAP_DEMO_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pages/*.page)
set(KAP_DEMO_PAGE_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/demo_page_sources.cpp)
string(REPLACE ";" "|" pages_arg "${KAP_DEMO_PAGES}")
add_custom_command(
  OUTPUT ${KAP_DEMO_PAGE_SOURCES}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KAP_DEMO_PAGE_SOURCES} -DPAGES=${pages_arg}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_pages.cmake
  DEPENDS ${KAP_DEMO_PAGES} ${CMAKE_CURRENT_LIST_DIR}/embed_pages.cmake
  COMMENT "Embedding the demo service's pages"
  VERBATIM)
target_sources(kap_host PRIVATE ${KAP_DEMO_PAGE_SOURCES})
