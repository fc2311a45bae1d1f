# Every text of the program's own that goes through gettext, as a template. Run with
# cmake -P and
#   SOURCE_DIR  the source tree
#   OUTPUT      the template to write
#   XGETTEXT    the xgettext program
#   VERSION     the program's version, for the template's header
# Only src/host has gettext; every file there is read, so a new file needs no list entry.
foreach(var SOURCE_DIR OUTPUT XGETTEXT VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "extract_texts: ${var} is not set")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/host/*.cpp ${SOURCE_DIR}/src/host/*.hpp)
list(SORT sources)
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
# The keywords of <glib/gi18n-lib.h>, and g_dngettext for texts with a number. A call of
# g_dgettext names another domain (GTK's own) and is not ours to extract.
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --sort-by-file --no-wrap --add-location=file
          --add-comments=TRANSLATORS: --keyword --keyword=_ --keyword=N_ --keyword=C_:1c,2
          --keyword=NC_:1c,2 --keyword=Q_:1g --keyword=g_dngettext:2,3 --keyword=ngettext:1,2
          --package-name=talvo-wallet --package-version=${VERSION} --output=${OUTPUT} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()
# No creation time: catalogues merged from the template change only where the texts do.
file(READ ${OUTPUT} template)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" template "${template}")
file(WRITE ${OUTPUT} "${template}")
