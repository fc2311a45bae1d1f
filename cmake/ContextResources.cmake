# Resources compiled into the context library, and the packaging icon files.
# Included at the end of src/CMakeLists.txt, where talvo_context exists.

# The default window icon's pixels, generated as constant data.
set(TALVO_ICON_PIXELS_CPP ${CMAKE_CURRENT_BINARY_DIR}/context/window_icon_pixels.cpp)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/context)
add_custom_command(
  OUTPUT ${TALVO_ICON_PIXELS_CPP}
  COMMAND make_icon pixels ${TALVO_ICON_PIXELS_CPP}
  DEPENDS make_icon
  COMMENT "Generating window icon pixels"
  VERBATIM)
target_sources(talvo_context PRIVATE ${TALVO_ICON_PIXELS_CPP})

# The same picture as icons/icon.png and icons/icon.ico for packaging.
set(TALVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_custom_command(
  OUTPUT ${TALVO_ICON_DIR}/icon.png ${TALVO_ICON_DIR}/icon.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVO_ICON_DIR}
  COMMAND make_icon files ${TALVO_ICON_DIR}/icon.png ${TALVO_ICON_DIR}/icon.ico
  DEPENDS make_icon
  COMMENT "Writing icons/icon.png and icons/icon.ico"
  VERBATIM)
add_custom_target(talvo_icons ALL DEPENDS ${TALVO_ICON_DIR}/icon.png ${TALVO_ICON_DIR}/icon.ico)

# Unit tests read a fixed-address asset table, independent of the configured address.
talvo_generate_assets(unit-tests "https://wallet.talvo.app/" ${CMAKE_BINARY_DIR}/variants/unit-tests
                      TALVO_TEST_ASSET_SOURCES)
add_library(talvo_test_assets STATIC ${TALVO_TEST_ASSET_SOURCES})
target_link_libraries(talvo_test_assets PUBLIC talvo_context)

# The test executables are created later, in tests/; attach the test-only pieces then
# (this runs in the top-level scope, so it names no variable set in this file).
function(talvo_attach_test_resources)
  if(TARGET unit_context)
    target_link_libraries(unit_context PRIVATE talvo_test_assets)
  endif()
  if(TARGET unit_bridge)
    target_link_libraries(unit_bridge PRIVATE talvo_test_assets)
  endif()
  if(TARGET unit_host)
    add_dependencies(unit_host talvo_icons)
    target_compile_definitions(unit_host PRIVATE TALVO_ICON_DIR="${CMAKE_BINARY_DIR}/icons")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL talvo_attach_test_resources)
