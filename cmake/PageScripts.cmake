# talvo_embed_page_scripts(<out .cpp>): the build step that turns src/host/scripts/*.js into
# string literals (tools/embed_scripts.cmake). The host layer and the fuzz build both use it.
function(talvo_embed_page_scripts out_cpp)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/scripts/*.js)
  # One argument for the whole list: a ";" would split the command line.
  string(REPLACE ";" "|" scripts_arg "${scripts}")
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} "-DSCRIPTS=${scripts_arg}"
            -P ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    DEPENDS ${scripts} ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    COMMENT "Embedding page scripts" VERBATIM)
endfunction()
