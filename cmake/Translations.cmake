# The program's translation catalogues.
#
#   po/LINGUAS                 the languages, one a line
#   po/<lang>.po               each language's translations
#   <build>/locale/<lang>/LC_MESSAGES/talvo-wallet.mo   built with every build; the program
#                              run from the build tree reads them there
#   --target talvo-wallet-pot  <build>/po/talvo-wallet.pot, every text of the sources
#   --target update-po         merges that template into every po/<lang>.po
#
# The texts are those of src/host (the only code with gettext), extracted by
# cmake/extract_texts.cmake, which the catalogue test runs too.
set(TALVO_TEXT_DOMAIN talvo-wallet)
set(TALVO_PO_DIR ${CMAKE_SOURCE_DIR}/po)
set(TALVO_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/locale)
find_program(TALVO_MSGFMT msgfmt REQUIRED)
find_program(TALVO_XGETTEXT xgettext REQUIRED)
find_program(TALVO_MSGMERGE msgmerge REQUIRED)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVO_PO_DIR}/LINGUAS)
file(STRINGS ${TALVO_PO_DIR}/LINGUAS linguas_lines)
set(TALVO_LINGUAS)
foreach(line IN LISTS linguas_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" langs "${line}")
  list(APPEND TALVO_LINGUAS ${langs})
endforeach()

set(catalogues)
foreach(lang IN LISTS TALVO_LINGUAS)
  set(mo ${TALVO_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/${TALVO_TEXT_DOMAIN}.mo)
  # --check: a translation whose placeholders or plural forms do not match fails the build.
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVO_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES
    COMMAND ${TALVO_MSGFMT} --check -o ${mo} ${TALVO_PO_DIR}/${lang}.po
    DEPENDS ${TALVO_PO_DIR}/${lang}.po
    COMMENT "Building the ${lang} catalogue"
    VERBATIM)
  list(APPEND catalogues ${mo})
endforeach()
add_custom_target(talvo_catalogues ALL DEPENDS ${catalogues})

set(TALVO_POT ${CMAKE_BINARY_DIR}/po/${TALVO_TEXT_DOMAIN}.pot)
set(extract_command ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${TALVO_POT}
    -DXGETTEXT=${TALVO_XGETTEXT} -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/extract_texts.cmake)
add_custom_target(talvo-wallet-pot
  COMMAND ${extract_command}
  COMMENT "Extracting the program's texts into ${TALVO_POT}"
  VERBATIM)
set(merges)
foreach(lang IN LISTS TALVO_LINGUAS)
  list(APPEND merges COMMAND ${TALVO_MSGMERGE} --quiet --update --backup=none --no-wrap --add-location=file
       ${TALVO_PO_DIR}/${lang}.po ${TALVO_POT})
endforeach()
add_custom_target(update-po
  ${merges}
  DEPENDS talvo-wallet-pot
  COMMENT "Merging the texts into po/<lang>.po (${TALVO_LINGUAS})"
  VERBATIM)
