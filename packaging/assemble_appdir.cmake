# Lays out the image root. Run with cmake -P and
#   APPDIR         the image root to (re)create
#   PACKAGING_DIR  the folder holding AppRun, apprun-hooks/ and the desktop entry
#   LAUNCHER       the built launcher program
#   PROGRAM        the built main executable
#   ICON           the application icon PNG
foreach(var APPDIR PACKAGING_DIR LAUNCHER PROGRAM ICON)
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
place("${PACKAGING_DIR}/apprun-hooks/linuxdeploy-plugin-gtk.sh"
      apprun-hooks/linuxdeploy-plugin-gtk.sh ${exec_perms})
place("${PACKAGING_DIR}/talvo-wallet.desktop" talvo-wallet.desktop ${data_perms})
place("${PROGRAM}" usr/bin/talvo-wallet ${exec_perms})
place("${ICON}" talvo-wallet.png ${data_perms})
place("${ICON}" usr/share/icons/hicolor/256x256/apps/talvo-wallet.png ${data_perms})
