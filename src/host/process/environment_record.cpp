/*
 * Copies two environment variables and the arguments; an unset variable stays nullopt, an empty
 * one becomes an empty string.
 */
#include "host/process/environment_record.hpp"

#include <cstdlib>

namespace talvo::host {

EnvironmentRecord read_environment_record(const std::vector<std::string>& args) {
  EnvironmentRecord r;
  if (const char* v = std::getenv("APPIMAGE")) r.appimage = v;
  if (const char* v = std::getenv("APPDIR")) r.appdir = v;
  r.args = args;
  return r;
}

}  // namespace talvo::host
