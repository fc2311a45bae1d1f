# talvo_embed_texts(<glob> <namespace> <header> <out dir> <out var>): turns each file matching
# <glob> (below the source tree) into a string literal (tools/embed_scripts.cmake), reachable as
# <namespace>::NAME and declared in the one generated header <out dir>/<header>; the source file
# goes beside it. <out var> receives both, to add to a library's sources.
function(talvo_embed_texts glob namespace header out_dir out_var)
  file(GLOB texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${glob})
  set(out_hpp ${out_dir}/${header})
  string(REGEX REPLACE "\\.hpp$" ".cpp" out_cpp ${out_hpp})
  # One argument for the whole list: a ";" would split the command line.
  string(REPLACE ";" "|" texts_arg "${texts}")
  add_custom_command(
    OUTPUT ${out_cpp} ${out_hpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_HPP=${out_hpp} "-DSCRIPTS=${texts_arg}"
            -DNAMESPACE=${namespace} -DINCLUDE=${header} -DFROM=${glob}
            -P ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    DEPENDS ${texts} ${CMAKE_SOURCE_DIR}/tools/embed_scripts.cmake
    COMMENT "Embedding ${glob}" VERBATIM)
  set(${out_var} ${out_cpp} ${out_hpp} PARENT_SCOPE)
endfunction()

# The bridge's page scripts: talvo::bridge::scripts::NAME in bridge/scripts/page_scripts.hpp.
function(talvo_embed_page_scripts out_dir out_var)
  talvo_embed_texts(src/bridge/scripts/*.js talvo::bridge::scripts bridge/scripts/page_scripts.hpp
                    ${out_dir} result)
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# The program's own pages (src/desktop/pages/*.html): talvo::desktop::pages::NAME in
# desktop/pages/desktop_pages.hpp.
function(talvo_embed_desktop_pages out_dir out_var)
  talvo_embed_texts(src/desktop/pages/*.html talvo::desktop::pages desktop/pages/desktop_pages.hpp
                    ${out_dir} result)
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()
