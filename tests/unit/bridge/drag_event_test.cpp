/*
 * Checks how dropped URIs turn into file paths.
 */
#include "bridge/events/drag_event.hpp"

#include <gtest/gtest.h>

namespace talvo::bridge {
namespace {

TEST(DroppedUris, BecomeDecodedFilePaths) {
  EXPECT_EQ(paths_from_uris({"file:///home/u/My%20File.txt", "file:///tmp/%C3%A9t%C3%A9", "/already/a/path",
                             "file://"}),
            (std::vector<std::string>{"/home/u/My File.txt", "/tmp/\xC3\xA9t\xC3\xA9", "/already/a/path"}));
  EXPECT_TRUE(paths_from_uris({}).empty());
}

}  // namespace
}  // namespace talvo::bridge
