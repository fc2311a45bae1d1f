/*
 * Answers four file faults with a translated phrase and the rest with the system's text for the
 * error number.
 */
#include "host/process/file_fault_text.hpp"

#include <glib/gi18n-lib.h>

#include <cstring>

namespace talvo::host {

std::string file_fault_text(desktop::FileFault fault, int error) {
  switch (fault) {
    case desktop::FileFault::SymbolicLink: return _("it is a symbolic link");
    case desktop::FileFault::Directory: return _("it is a directory");
    case desktop::FileFault::NotRegular: return _("it is not a regular file");
    case desktop::FileFault::OtherOwner: return _("it belongs to another user");
    case desktop::FileFault::System:
    case desktop::FileFault::None: break;
  }
  // System and None get here; the four faults above never read error.
  return std::strerror(error);
}

}  // namespace talvo::host
