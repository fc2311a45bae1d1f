#pragma once
// Why a file of the data directory is not used, in the user's language.
#include <string>

#include "desktop/own_file.hpp"

namespace talvo::host {

std::string file_fault_text(desktop::FileFault fault, int error);

}  // namespace talvo::host
