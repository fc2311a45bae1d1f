# The same sources give the same bytes wherever they are built: the folders of the build's
# machine leave no trace in an object (file names of assertions and the fatal report, debug
# information). The build folder is named last, since it may lie inside the source folder and
# the compilers take the last mapping that matches.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
                    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=./build")
