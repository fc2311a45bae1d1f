# Lays out the image root. Run with cmake -P and
#   APPDIR         the image root to (re)create
#   PACKAGING_DIR  the folder holding AppRun, apprun-hooks/ and the desktop entry
#   LAUNCHER       the built launcher program
#   PROGRAM        the built main executable
#   ICON           the application icon PNG (256 x 256)
#   APP_ID         the name of the desktop entry, the icons and the metadata
#   THEME_ICONS    the built icon theme folder (<size>x<size>/apps/<APP_ID>.png)
#   ICON_SIZES     the sizes in it
#   RESOURCE_DIR   the program's resource directory, relative to usr/
#   LOCALE_TREE    the built translation catalogues (<lang>/LC_MESSAGES/<TEXT_DOMAIN>.mo)
#   LANGUAGES      the languages in it
#   TEXT_DOMAIN    the program's text domain
#   MULTIARCH      the Debian library folder of the build's machine (x86_64-linux-gnu, ...)
foreach(var APPDIR PACKAGING_DIR LAUNCHER PROGRAM ICON APP_ID THEME_ICONS ICON_SIZES RESOURCE_DIR
            LOCALE_TREE LANGUAGES TEXT_DOMAIN MULTIARCH)
  if(NOT ${var})
    message(FATAL_ERROR "assemble_appdir: ${var} is not set")
  endif()
endforeach()

set(exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data_perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Copies `from` to the image path `to` (relative to APPDIR) with the given mode.
function(place from to)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "assemble_appdir: ${from} does not exist")
  endif()
  get_filename_component(dir "${APPDIR}/${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${from}" "${APPDIR}/${to}")
  file(CHMOD "${APPDIR}/${to}" PERMISSIONS ${ARGN})
endfunction()

# A fresh tree every time: the launcher takes the first desktop entry it finds, so
# nothing stale may stay behind.
file(REMOVE_RECURSE "${APPDIR}")

place("${PACKAGING_DIR}/AppRun" AppRun ${exec_perms})
place("${LAUNCHER}" AppRun.wrapped ${exec_perms})
# The GTK hook names the machine's library folder as @TALVO_MULTIARCH@.
place("${PACKAGING_DIR}/apprun-hooks/linuxdeploy-plugin-gtk.sh"
      apprun-hooks/linuxdeploy-plugin-gtk.sh ${exec_perms})
file(READ "${APPDIR}/apprun-hooks/linuxdeploy-plugin-gtk.sh" hook)
string(REPLACE "@TALVO_MULTIARCH@" "${MULTIARCH}" hook "${hook}")
file(WRITE "${APPDIR}/apprun-hooks/linuxdeploy-plugin-gtk.sh" "${hook}")
# The launcher reads the desktop entry at the root; the copy under usr/share/applications
# and the metadata are where desktop integration of an image looks for them. The image's
# icon sits at the root under the entry's Icon name, and as .DirIcon.
place("${PACKAGING_DIR}/${APP_ID}.desktop" ${APP_ID}.desktop ${data_perms})
place("${PACKAGING_DIR}/${APP_ID}.desktop" usr/share/applications/${APP_ID}.desktop ${data_perms})
place("${PACKAGING_DIR}/${APP_ID}.metainfo.xml" usr/share/metainfo/${APP_ID}.appdata.xml ${data_perms})
place("${PROGRAM}" usr/bin/talvo-wallet ${exec_perms})
file(MAKE_DIRECTORY "${APPDIR}/usr/${RESOURCE_DIR}")
place("${ICON}" ${APP_ID}.png ${data_perms})
place("${ICON}" .DirIcon ${data_perms})
foreach(size IN LISTS ICON_SIZES)
  set(icon "${size}x${size}/apps/${APP_ID}.png")
  place("${THEME_ICONS}/${icon}" "usr/share/icons/hicolor/${icon}" ${data_perms})
endforeach()
# The program reads its catalogues beside its own file: usr/share/locale.
foreach(lang IN LISTS LANGUAGES)
  set(mo "${lang}/LC_MESSAGES/${TEXT_DOMAIN}.mo")
  place("${LOCALE_TREE}/${mo}" "usr/share/locale/${mo}" ${data_perms})
endforeach()
