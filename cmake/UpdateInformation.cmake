# Where an AppImage updater finds the next release: the image carries
# "zsync|<TALVO_UPDATE_URL>" in its .upd_info section, and each release publishes the .zsync
# file `make image` writes under that address, beside the image it names.

# The address goes into a section of 1,024 bytes that updaters read as text up to the first
# NUL, and is fetched over the network: https only, printable, no white space, no "|" (the
# field separator of the update information).
function(talvo_check_update_url value what)
  string(LENGTH "${value}" length)
  if(NOT value MATCHES "^https://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?/[!-{}~]*\\.zsync$"
     OR length GREATER 1000)
    message(FATAL_ERROR
      "${what} must be an absolute https URL of a .zsync file, without spaces or \"|\", of at most "
      "1000 characters (for example https://wallet.talvo.app/download/TALVO_Wallet-x86_64.AppImage.zsync), "
      "got \"${value}\"")
  endif()
endfunction()
