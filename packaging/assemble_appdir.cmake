# Lays out the image root. Run with cmake -P and
#   APPDIR         the image root to (re)create
#   PACKAGING_DIR  the folder holding AppRun, apprun-hooks/ and the desktop entry
#   LAUNCHER       the built launcher program
#   PROGRAM        the built main executable
#   ICON           the application icon PNG (empty: none yet)
foreach(var APPDIR PACKAGING_DIR LAUNCHER PROGRAM)
  if(NOT ${var})
    message(FATAL_ERROR "assemble_appdir: ${var} is not set")
  endif()
endforeach()

set(exec_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data_perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(REMOVE_RECURSE "${APPDIR}")
file(MAKE_DIRECTORY "${APPDIR}/apprun-hooks" "${APPDIR}/usr/bin")

file(COPY "${PACKAGING_DIR}/AppRun" "${LAUNCHER}"
     DESTINATION "${APPDIR}" FILE_PERMISSIONS ${exec_perms})
file(COPY "${PACKAGING_DIR}/apprun-hooks/linuxdeploy-plugin-gtk.sh"
     DESTINATION "${APPDIR}/apprun-hooks" FILE_PERMISSIONS ${exec_perms})
file(COPY "${PACKAGING_DIR}/talvo-wallet.desktop"
     DESTINATION "${APPDIR}" FILE_PERMISSIONS ${data_perms})
file(COPY "${PROGRAM}" DESTINATION "${APPDIR}/usr/bin" FILE_PERMISSIONS ${exec_perms})
get_filename_component(program_name "${PROGRAM}" NAME)
if(NOT program_name STREQUAL "talvo-wallet")
  file(RENAME "${APPDIR}/usr/bin/${program_name}" "${APPDIR}/usr/bin/talvo-wallet")
endif()

if(ICON)
  if(NOT EXISTS "${ICON}")
    message(FATAL_ERROR "assemble_appdir: icon ${ICON} was not built")
  endif()
  set(icon_dir "${APPDIR}/usr/share/icons/hicolor/256x256/apps")
  file(MAKE_DIRECTORY "${icon_dir}")
  configure_file("${ICON}" "${APPDIR}/talvo-wallet.png" COPYONLY)
  configure_file("${ICON}" "${icon_dir}/talvo-wallet.png" COPYONLY)
endif()
