cmake_minimum_required(VERSION 3.25)
# Checks the configure-time rule for the wallet address: run as `cmake -P` with SOURCE_DIR set.
# Each case runs in a child cmake, since a rejected address ends that run with FATAL_ERROR.
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR must name a scratch directory")
endif()
set(good
  "https://wallet.talvo.app/" "https://127.0.0.1:48443/" "https://[::1]:8443/" "https://a/")
set(bad
  "http://wallet.talvo.app/" "https://wallet.talvo.app" "https://wallet.talvo.app/path/"
  "https://wallet.talvo.app/?q=1" "https://wallet.talvo.app/#x" "https://user@wallet.talvo.app/"
  "wallet.talvo.app/" "https://wallet\".talvo.app/" "https://wallet.talvo.app:/" "https:///" "")
set(failures 0)
foreach(kind good bad)
  foreach(url IN LISTS ${kind})
    file(WRITE ${WORK_DIR}/wallet_url_case.cmake
      "include(\"${SOURCE_DIR}/cmake/WalletVariant.cmake\")\ntalvo_check_wallet_url([==[${url}]==] TALVO_WALLET_URL)\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/wallet_url_case.cmake
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(kind STREQUAL "good" AND NOT rc EQUAL 0)
      message(SEND_ERROR "accepted address rejected: ${url}\n${err}")
      math(EXPR failures "${failures} + 1")
    elseif(kind STREQUAL "bad" AND rc EQUAL 0)
      message(SEND_ERROR "invalid address accepted: '${url}'")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} wallet address cases failed")
endif()
