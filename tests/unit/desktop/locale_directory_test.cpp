/*
 * Checks, from the path text alone, which locale folder belongs to an executable. Directly inside
 * a folder named bin it is share/locale beside that folder, otherwise locale next to the
 * executable. A path without a slash names no folder to start from and gives nullopt.
 */
#include <gtest/gtest.h>

#include "desktop/locale_directory.hpp"

namespace talvo::desktop {
namespace {

TEST(LocaleDirectory, BesideTheProgramInstalledInAnImageOrInABuildTree) {
  struct Case {
    const char* executable;
    std::optional<std::string> directory;
  } cases[] = {
      {"/usr/bin/talvo-wallet", "/usr/share/locale"},
      {"/opt/talvo/bin/talvo-wallet", "/opt/talvo/share/locale"},
      {"/tmp/.mount_TALVO/usr/bin/talvo-wallet", "/tmp/.mount_TALVO/usr/share/locale"},
      {"/bin/talvo-wallet", "/share/locale"},
      {"/work/build/talvo-wallet-e2e", "/work/build/locale"},
      {"/work/cabin/talvo-wallet", "/work/cabin/locale"},  // ends in "bin", is no bin folder
      {"/talvo-wallet", "/locale"},
      {"talvo-wallet", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locale_directory(c.executable), c.directory) << c.executable;
}

}  // namespace
}  // namespace talvo::desktop
