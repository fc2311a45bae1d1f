# Install rules and the Debian package.
#
#   cmake --install <build> --prefix P    a working program under P
#   cmake --build <build> --target deb    <build>/talvo-wallet_<version>_<arch>.deb (amd64, arm64)
#
# The program finds its resource directory from where it runs: installed as P/bin/talvo-wallet
# it uses P/lib/talvo-wallet. That is why the resource directory is lib/<package> and not
# CMAKE_INSTALL_LIBDIR, which names a multiarch folder on Debian when P is /usr.
include(GNUInstallDirs)

set(TALVO_APP_ID com.talvo.wallet)  # desktop entry, icons, metadata and the Wayland app id
set(TALVO_PACKAGE_NAME talvo-wallet)
set(TALVO_RESOURCE_INSTALL_DIR lib/${TALVO_PACKAGE_NAME})
# The sizes an icon theme is usually asked for, each drawn at its own size.
set(TALVO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TALVO_HICOLOR_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)

if(NOT CMAKE_INSTALL_LOCALEDIR STREQUAL "share/locale")
  message(WARNING "CMAKE_INSTALL_LOCALEDIR is ${CMAKE_INSTALL_LOCALEDIR}: the installed program "
                  "looks for its translations in share/locale beside its bin folder")
endif()
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
  message(WARNING "CMAKE_INSTALL_BINDIR is ${CMAKE_INSTALL_BINDIR}: the installed program looks "
                  "for its resource directory beside a bin folder and will not find "
                  "${TALVO_RESOURCE_INSTALL_DIR}")
endif()

# Icon theme files, drawn by the same tool that draws the window icon.
set(hicolor_pngs)
foreach(size IN LISTS TALVO_ICON_SIZES)
  list(APPEND hicolor_pngs ${TALVO_HICOLOR_DIR}/${size}x${size}/apps/${TALVO_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${hicolor_pngs}
  COMMAND make_icon theme ${TALVO_HICOLOR_DIR} ${TALVO_APP_ID} ${TALVO_ICON_SIZES}
  DEPENDS make_icon
  COMMENT "Drawing the theme icons (${TALVO_ICON_SIZES})"
  VERBATIM)
add_custom_target(talvo_theme_icons ALL DEPENDS ${hicolor_pngs})

# Debian wants the manual page and the change log compressed, reproducibly (-n: no name
# or time stamp in the header).
set(TALVO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TALVO_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/doc)
find_program(TALVO_GZIP gzip REQUIRED)
set(manpage_gz ${TALVO_DOC_BUILD_DIR}/talvo-wallet.1.gz)
set(changelog_gz ${TALVO_DOC_BUILD_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${manpage_gz} ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVO_DOC_BUILD_DIR}
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\" && \"$0\" -9nc \"$3\" > \"$4\""
          ${TALVO_GZIP} ${TALVO_PACKAGING_DIR}/talvo-wallet.1 ${manpage_gz}
          ${TALVO_PACKAGING_DIR}/debian/changelog ${changelog_gz}
  DEPENDS ${TALVO_PACKAGING_DIR}/talvo-wallet.1 ${TALVO_PACKAGING_DIR}/debian/changelog
  COMMENT "Compressing the manual page and the change log"
  VERBATIM)
add_custom_target(talvo_docs ALL DEPENDS ${manpage_gz} ${changelog_gz})

set(data_perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS talvo-wallet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package, cmake --install --strip) also drops the compiler's notes,
# as Debian's own packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/talvo-wallet\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# The program ships no resources yet; the directory is there so that the resource
# location it reports exists.
install(DIRECTORY DESTINATION ${TALVO_RESOURCE_INSTALL_DIR})
install(FILES ${TALVO_PACKAGING_DIR}/${TALVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications PERMISSIONS ${data_perms})
install(FILES ${TALVO_PACKAGING_DIR}/${TALVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo PERMISSIONS ${data_perms})
foreach(size IN LISTS TALVO_ICON_SIZES)
  install(FILES ${TALVO_HICOLOR_DIR}/${size}x${size}/apps/${TALVO_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          PERMISSIONS ${data_perms})
endforeach()
foreach(lang IN LISTS TALVO_LINGUAS)
  install(FILES ${TALVO_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/${TALVO_TEXT_DOMAIN}.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES PERMISSIONS ${data_perms})
endforeach()
install(FILES ${manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${data_perms})
install(FILES ${changelog_gz} ${TALVO_PACKAGING_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TALVO_PACKAGE_NAME} PERMISSIONS ${data_perms})
install(FILES ${TALVO_PACKAGING_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TALVO_PACKAGE_NAME}
        PERMISSIONS ${data_perms})

# Debian package: the install tree under /usr, dependencies from the binary's libraries.
set(TALVO_DEB_MAINTAINER "TALVO Wallet packaging <packaging@talvo.app>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TALVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TALVO)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TALVO web wallet in its own window")
# CPack puts the summary on the Description line; this is the extended text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TALVO Wallet shows the TALVO web wallet in a GTK window of its own. Signing
in, balances and transfers all happen in the wallet service's page; the
program supplies the window around it and keeps the page's cookies and site
data between runs in a folder of the user's own.
.
Pages cannot call into the desktop: every native command a page asks for is
refused. The program runs on Wayland and X11 desktops.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TALVO_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALVO_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# CPack dates the package's members by the clock; they are packed again from the same tree so
# that the same sources give the same package (release_files.py, which adds it to SHA256SUMS).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(deb
  COMMAND cpack --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/image/release_files.py deb
          ${CMAKE_BINARY_DIR}/${TALVO_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${TALVO_PACKAGE_NAME}_${PROJECT_VERSION}_${TALVO_DEB_ARCH}.deb"
  VERBATIM)
add_dependencies(deb talvo-wallet talvo_theme_icons talvo_docs talvo_catalogues)
