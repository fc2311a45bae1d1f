# talvo_generate_assets(<executable> <wallet url> <variant dir> <out sources var>)
# Produces the sources that define talvo::variant::asset_table() for one executable:
# the fallback page filled in with the wallet address, Brotli-compressed at build time.
set(TALVO_DIST_DIR ${CMAKE_CURRENT_LIST_DIR}/../dist)

function(talvo_generate_assets name url dir out_var)
  set(TALVO_WALLET_ADDRESS "${url}")
  configure_file(${TALVO_DIST_DIR}/index.html.in ${dir}/dist/index.html @ONLY NEWLINE_STYLE UNIX)
  set(generated ${dir}/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND embed_assets ${generated} /index.html=${dir}/dist/index.html
    DEPENDS embed_assets ${dir}/dist/index.html
    COMMENT "Embedding assets for ${name}"
    VERBATIM)
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()
