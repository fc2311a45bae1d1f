cmake_minimum_required(VERSION 3.25)
# The build tree of the tests that need packaging targets (the image root, the package): a
# second tree beside the one the other tests run, so building in it never relinks a binary a
# running test has open. Configures TREE from SOURCE_DIR with the settings of the main tree
# (SETTINGS, a cache script) and builds TARGETS in it.
foreach(var SOURCE_DIR TREE TARGETS SETTINGS)
  if(NOT ${var})
    message(FATAL_ERROR "${var} must be set")
  endif()
endforeach()

# The package target installs only what it depends on, so this tree builds no unit tests.
string(REPLACE "," ";" TARGETS "${TARGETS}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${TREE} -C ${SETTINGS}
                        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${TREE} failed")
endif()
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} -j ${jobs} --target ${TARGETS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} in ${TREE} failed")
endif()
