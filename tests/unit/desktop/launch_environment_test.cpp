#include <gtest/gtest.h>

#include "desktop/launch_environment.hpp"

#include <string>
#include <vector>

namespace talvo::desktop {
namespace {

using Entries = std::vector<std::string>;

TEST(KeptEnvironment, ReadsEntriesWithTheirEscapes) {
  struct Case {
    std::string text;
    Entries entries;
  } cases[] = {
      {"", {}},
      {"HOME=/home/u\n", {"HOME=/home/u"}},
      {"A=1\nB=\n", {"A=1", "B="}},
      {"MULTI=one\\ntwo\n", {"MULTI=one\ntwo"}},
      {"BACK=C:\\\\dir\\\\n\n", {"BACK=C:\\dir\\n"}},  // an escaped backslash before an n
      {"EQ=a=b\n", {"EQ=a=b"}},
      {"odd.name-1=x\n", {"odd.name-1=x"}},  // names the shell cannot hold are kept too
  };
  for (const auto& c : cases) {
    auto parsed = parse_kept_environment(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.entries) << c.text;
  }
}

TEST(KeptEnvironment, RefusesWhatIsNotAKeptForm) {
  const std::string refused[] = {
      "A=1",           // cut: no line feed after the last entry
      "A=1\nB=2",      // likewise
      "NOEQUALS\n",    // an entry without "="
      "=value\n",      // without a name
      "A=\\t\n",       // an escape of neither kind
      "A=1\\",         // a cut escape
      "A=$(id)\n\n",   // an empty line is an entry without a name
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_kept_environment(text)) << text;
  EXPECT_FALSE(parse_kept_environment(std::string(kMaxKeptEnvironmentBytes + 1, 'A')));
  std::string many;
  for (std::size_t i = 0; i <= kMaxKeptEnvironmentEntries; ++i) many += "V" + std::to_string(i) + "=\n";
  ASSERT_LE(many.size(), kMaxKeptEnvironmentBytes);
  EXPECT_FALSE(parse_kept_environment(many));
}

TEST(KeptEnvironment, TheOpenedProgramGetsTheStartEnvironmentWithoutTheWalletsOwn) {
  const Entries kept = {
      "HOME=/home/u",
      "LD_LIBRARY_PATH=/opt/mine",  // the user's own, from before the image
      "APPIMAGE=/home/u/TALVO.AppImage",
      "APPDIR=/tmp/.mount_talvo-x",
      "ARGV0=./TALVO.AppImage",
      "OWD=/home/u",
      std::string(kKeptEnvironmentVariable) + "=A=1\\n",
      "DESKTOP_STARTUP_ID=wallet-start",
      "XDG_ACTIVATION_TOKEN=wallet-token",
      "PATH=/usr/bin:/bin",
      "HOME=/elsewhere",  // twice: the first counts, as for getenv
      "APPIMAGE_GTK_THEME=Adwaita:dark",
  };
  EXPECT_EQ(opened_program_environment(kept),
            (Entries{"HOME=/home/u", "LD_LIBRARY_PATH=/opt/mine", "PATH=/usr/bin:/bin",
                     "APPIMAGE_GTK_THEME=Adwaita:dark"}));
}

}  // namespace
}  // namespace talvo::desktop
