# One executable per wallet address: the address is compiled in, and the embedded
# fallback page names it, so each address gets its own generated variant sources.

# The address goes verbatim into C++ literals and into the fallback page (an HTML
# attribute and a script string), so only plain host characters are accepted.
function(talvo_check_wallet_url value what)
  if(NOT value MATCHES "^https://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?/$")
    message(FATAL_ERROR
      "${what} must be an absolute https URL whose path is \"/\" "
      "(for example https://wallet.talvo.app/), got \"${value}\"")
  endif()
endfunction()

set(TALVO_VARIANT_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})

# MAIN names another process entry (the benchmark build's); LINK adds libraries it needs.
function(talvo_add_wallet_executable name url)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MAIN" "LINK")
  set(dir ${CMAKE_BINARY_DIR}/variants/${name})
  set(TALVO_VARIANT_URL "${url}")
  configure_file(${TALVO_VARIANT_TEMPLATE_DIR}/wallet_address.cpp.in ${dir}/wallet_address.cpp @ONLY)
  set(main ${CMAKE_SOURCE_DIR}/src/main.cpp)
  if(arg_MAIN)
    set(main ${arg_MAIN})
  endif()
  set(sources ${main} ${dir}/wallet_address.cpp)

  # Embedded assets: the fallback page for this address, Brotli-compressed at build time.
  talvo_generate_assets(${name} "${url}" ${dir} asset_sources)
  list(APPEND sources ${asset_sources})

  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE talvo_host ${arg_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
