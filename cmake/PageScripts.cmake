# talvo_embed_page_scripts(<out dir>): the build step that turns src/bridge/scripts/*.js into
# string literals (tools/embed_scripts.cmake): <out dir>/bridge/scripts/page_scripts.cpp and
# the header page_scripts.hpp beside it.
function(talvo_embed_page_scripts out_dir out_cpp_var)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/bridge/scripts/*.js)
  set(out_cpp ${out_dir}/bridge/scripts/page_scripts.cpp)
  set(out_hpp ${out_dir}/bridge/scripts/page_scripts.hpp)
  # One argument for the whole list: a ";" would split the command line.
  string(REPLACE ";" "|" scripts_arg "${scripts}")
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} "-DSCRIPTS=${scripts_arg}"
            -P ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    DEPENDS ${scripts} ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    COMMENT "Embedding page scripts" VERBATIM)
  set(${out_cpp_var} ${out_cpp} ${out_hpp} PARENT_SCOPE)
endfunction()

# talvo_embed_desktop_pages(<out dir>): the program's own pages (src/desktop/pages/*.html),
# embedded the same way: talvo::desktop::pages::NAME in <out dir>/desktop/pages/desktop_pages.hpp.
function(talvo_embed_desktop_pages out_dir out_cpp_var)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/pages/*.html)
  set(out_cpp ${out_dir}/desktop/pages/desktop_pages.cpp)
  set(out_hpp ${out_dir}/desktop/pages/desktop_pages.hpp)
  string(REPLACE ";" "|" pages_arg "${pages}")
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} "-DSCRIPTS=${pages_arg}"
            -DNAMESPACE=talvo::desktop::pages -DINCLUDE=desktop/pages/desktop_pages.hpp
            -DFROM=src/desktop/pages/*.html
            -P ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    DEPENDS ${pages} ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    COMMENT "Embedding the program's own pages" VERBATIM)
  set(${out_cpp_var} ${out_cpp} ${out_hpp} PARENT_SCOPE)
endfunction()
