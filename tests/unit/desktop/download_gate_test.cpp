#include "desktop/download_gate.hpp"

#include <gtest/gtest.h>

namespace talvo::desktop {
namespace {

using D = DownloadGate::Decision;

TEST(DownloadGate, AfterARefusalOnlyNewUserInputBringsTheDialogBack) {
  DownloadGate gate;
  EXPECT_EQ(gate.next(), D::Ask);
  EXPECT_EQ(gate.next(), D::Ask);  // nothing refused yet: every download asks
  gate.refused();
  EXPECT_EQ(gate.next(), D::Drop);  // said once
  EXPECT_EQ(gate.next(), D::DropQuietly);
  EXPECT_EQ(gate.next(), D::DropQuietly);
  gate.user_input();
  EXPECT_EQ(gate.next(), D::Ask);
  EXPECT_EQ(gate.next(), D::Ask);
  gate.refused();  // a second refusal is reported anew
  EXPECT_EQ(gate.next(), D::Drop);
  gate.user_input();
  gate.user_input();
  EXPECT_EQ(gate.next(), D::Ask);
}

}  // namespace
}  // namespace talvo::desktop
