cmake_minimum_required(VERSION 3.25)
# Checks the configure-time rules for the addresses built into the program and its image (the
# wallet's, the update information's): run as `cmake -P` with SOURCE_DIR set. Each case runs in
# a child cmake, since a rejected address ends that run with FATAL_ERROR.
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR must name a scratch directory")
endif()
set(wallet_module WalletVariant)
set(wallet_good
  "https://wallet.talvo.app/" "https://127.0.0.1:48443/" "https://[::1]:8443/" "https://a/")
set(wallet_bad
  "http://wallet.talvo.app/" "https://wallet.talvo.app" "https://wallet.talvo.app/path/"
  "https://wallet.talvo.app/?q=1" "https://wallet.talvo.app/#x" "https://user@wallet.talvo.app/"
  "wallet.talvo.app/" "https://wallet\".talvo.app/" "https://wallet.talvo.app:/" "https:///" "")
set(update_module UpdateInformation)
set(update_good
  "https://wallet.talvo.app/download/TALVO_Wallet-x86_64.AppImage.zsync" "https://127.0.0.1:8443/a.zsync"
  "https://[::1]/releases/latest/w.zsync")
string(REPEAT "a" 990 long)
set(update_bad
  "http://wallet.talvo.app/w.zsync" "https://wallet.talvo.app/w.AppImage" "https://wallet.talvo.app/a b.zsync"
  "https://wallet.talvo.app/a|b.zsync" "https://user@wallet.talvo.app/w.zsync" "ftp://x/w.zsync"
  "https://wallet.talvo.app/${long}.zsync" "https://wallet.talvo.app/w.zsync\n" "")
set(failures 0)
foreach(rule wallet update)
  string(REPLACE "wallet" "wallet_url" function "talvo_check_${rule}")
  string(REPLACE "update" "update_url" function "${function}")
  foreach(kind good bad)
    foreach(url IN LISTS ${rule}_${kind})
      file(WRITE ${WORK_DIR}/address_case.cmake
        "include(\"${SOURCE_DIR}/cmake/${${rule}_module}.cmake\")\n${function}([==[${url}]==] ADDRESS)\n")
      execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/address_case.cmake
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
      if(kind STREQUAL "good" AND NOT rc EQUAL 0)
        message(SEND_ERROR "accepted ${rule} address rejected: ${url}\n${err}")
        math(EXPR failures "${failures} + 1")
      elseif(kind STREQUAL "bad" AND rc EQUAL 0)
        message(SEND_ERROR "invalid ${rule} address accepted: '${url}'")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} address cases failed")
endif()
