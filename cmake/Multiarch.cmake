# The machine the build is for, worked out once from the compiler's target and handed to
# everything that names it: the Debian library folder (TALVO_MULTIARCH, x86_64-linux-gnu or
# aarch64-linux-gnu: the launcher's path tables, the image's hooks and carried tree, the
# check of where the engine was loaded from), the Debian architecture (TALVO_DEB_ARCH: the
# package's) and the machine name in the image's file name (TALVO_IMAGE_ARCH).
set(TALVO_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT TALVO_MULTIARCH)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch
                  OUTPUT_VARIABLE TALVO_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT TALVO_MULTIARCH MATCHES "^[a-z0-9_]+-linux-gnu[a-z]*$")
  message(FATAL_ERROR "No Debian library folder for the compiler's target (${CMAKE_C_COMPILER} "
                      "-print-multiarch gave \"${TALVO_MULTIARCH}\"): build with Debian's compiler")
endif()
string(REGEX REPLACE "-.*" "" TALVO_IMAGE_ARCH "${TALVO_MULTIARCH}")
execute_process(COMMAND dpkg-architecture -t ${TALVO_MULTIARCH} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE TALVO_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE deb_arch_status)
if(deb_arch_status OR NOT TALVO_DEB_ARCH)
  message(FATAL_ERROR "dpkg-architecture (dpkg-dev) names no Debian architecture for ${TALVO_MULTIARCH}")
endif()
message(STATUS "Building for ${TALVO_MULTIARCH} (Debian ${TALVO_DEB_ARCH}, image ${TALVO_IMAGE_ARCH})")
add_compile_definitions(TALVO_MULTIARCH="${TALVO_MULTIARCH}")
