/*
 * Checks how key presses and wheel movement become actions on the window. action_for_key maps a
 * key with its modifiers to a FrameAction, and zoom_after turns a zoom action and the current
 * percentage into the next one. WheelZoom turns scroll deltas into whole steps and remembers the
 * unused part between calls, so its checks depend on their order.
 */
#include "desktop/frame_keys.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvo::desktop {
namespace {

// The members are, in order, Ctrl, Shift, Alt and Super; the initializers below rely on that.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{true, false, false, false};
constexpr KeyModifiers kShift{false, true, false, false};
constexpr KeyModifiers kAlt{false, false, true, false};
constexpr KeyModifiers kCtrlShift{true, true, false, false};
constexpr KeyModifiers kCtrlAlt{true, false, true, false};
constexpr KeyModifiers kSuper{false, false, false, true};
constexpr KeyModifiers kCtrlSuper{true, false, false, true};

// Extra modifiers are not ignored: Ctrl+W closes, but Ctrl+Shift+W is left to the page. Plus is
// the exception and accepts Shift, since on a US layout that is how it is typed.
TEST(FrameKeys, EachKeyDoesWhatDesktopBrowsersDo) {
  const struct {
    const char* what;
    FrameKey key;
    KeyModifiers mods;
    FrameAction action;
  } cases[] = {
      {"F5", FrameKey::F5, kNone, FrameAction::Reload},
      {"Ctrl+R", FrameKey::R, kCtrl, FrameAction::Reload},
      {"Shift+F5", FrameKey::F5, kShift, FrameAction::ReloadFromNetwork},
      {"Ctrl+F5", FrameKey::F5, kCtrl, FrameAction::ReloadFromNetwork},
      {"Ctrl+Shift+R", FrameKey::R, kCtrlShift, FrameAction::ReloadFromNetwork},
      {"Ctrl+plus", FrameKey::Plus, kCtrl, FrameAction::ZoomIn},
      {"Ctrl+Shift+plus (US layout)", FrameKey::Plus, kCtrlShift, FrameAction::ZoomIn},
      {"Ctrl+equal", FrameKey::Equal, kCtrl, FrameAction::ZoomIn},
      {"Ctrl+minus", FrameKey::Minus, kCtrl, FrameAction::ZoomOut},
      {"Ctrl+0", FrameKey::Zero, kCtrl, FrameAction::ZoomReset},
      {"Ctrl+Q", FrameKey::Q, kCtrl, FrameAction::Close},
      {"Ctrl+W", FrameKey::W, kCtrl, FrameAction::Close},
      {"Ctrl+P", FrameKey::P, kCtrl, FrameAction::Print},
      // What stays the page's.
      {"R alone types", FrameKey::R, kNone, FrameAction::None},
      {"Shift+R types", FrameKey::R, kShift, FrameAction::None},
      {"Ctrl+Alt+R", FrameKey::R, kCtrlAlt, FrameAction::None},
      {"plus alone types", FrameKey::Plus, kNone, FrameAction::None},
      {"0 alone types", FrameKey::Zero, kNone, FrameAction::None},
      {"Ctrl+Alt+0", FrameKey::Zero, kCtrlAlt, FrameAction::None},
      {"Alt+F5", FrameKey::F5, kAlt, FrameAction::None},
      {"Super+F5 is the desktop's", FrameKey::F5, kSuper, FrameAction::None},
      {"Super+Ctrl+R is the desktop's", FrameKey::R, kCtrlSuper, FrameAction::None},
      {"Q alone types", FrameKey::Q, kNone, FrameAction::None},
      {"Ctrl+Shift+W", FrameKey::W, kCtrlShift, FrameAction::None},
      {"Ctrl+Alt+Q", FrameKey::Q, kCtrlAlt, FrameAction::None},
      {"Ctrl+Shift+P", FrameKey::P, kCtrlShift, FrameAction::None},
      {"Super+Ctrl+Q is the desktop's", FrameKey::Q, kCtrlSuper, FrameAction::None},
      {"other keys", FrameKey::Other, kCtrl, FrameAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(action_for_key(c.key, c.mods), c.action);
  }
}

TEST(FrameKeys, ZoomMovesInStepsOfTenWithinThirtyAndThreeHundred) {
  // A value between steps goes to the nearest ten in the direction asked, so 125 becomes 130 or
  // 120. One outside the range is brought to its near limit, even when zooming in from 10, which
  // gives 30.
  const struct {
    int current;
    FrameAction action;
    int next;
  } cases[] = {
      {100, FrameAction::ZoomIn, 110},   {100, FrameAction::ZoomOut, 90},  {250, FrameAction::ZoomReset, 100},
      {290, FrameAction::ZoomIn, 300},   {300, FrameAction::ZoomIn, 300},  {40, FrameAction::ZoomOut, 30},
      {30, FrameAction::ZoomOut, 30},    {125, FrameAction::ZoomIn, 130},  {125, FrameAction::ZoomOut, 120},
      {10, FrameAction::ZoomIn, 30},     {500, FrameAction::ZoomOut, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << static_cast<int>(c.action));
    EXPECT_EQ(zoom_after(c.current, c.action), c.next);
  }
  // Actions that do not zoom give no value, so the dereferences below hold only for zoom actions.
  EXPECT_EQ(zoom_after(100, FrameAction::Reload), std::nullopt);
  // Every step from the start lands on the limits and back exactly.
  int z = kZoomDefault;
  for (int i = 0; i < 30; ++i) z = *zoom_after(z, FrameAction::ZoomOut);
  EXPECT_EQ(z, kZoomMin);
  // From 30 to 300 takes 27 steps, so the last 3 of the 30 must leave the value unchanged.
  for (int i = 0; i < 30; ++i) z = *zoom_after(z, FrameAction::ZoomIn);
  EXPECT_EQ(z, kZoomMax);
}

TEST(FrameKeys, WheelClicksStepOnceAndSmoothDeltasAddUp) {
  WheelZoom wheel;
  EXPECT_EQ(wheel.steps_for(-1.0), 1);   // a click up: in
  EXPECT_EQ(wheel.steps_for(1.0), -1);   // a click down: out
  EXPECT_EQ(wheel.steps_for(-0.4), 0);   // a touchpad's small moves add up
  EXPECT_EQ(wheel.steps_for(-0.4), 0);
  // Three moves of -0.4 add up to -1.2: one step is taken and about -0.2 is kept.
  EXPECT_EQ(wheel.steps_for(-0.4), 1);
  // With that -0.2 still counted, two moves of 0.5 would reach only 0.8 and the next check would
  // see no step.
  EXPECT_EQ(wheel.steps_for(0.5), 0);    // turning back forgets the rest the other way
  EXPECT_EQ(wheel.steps_for(0.5), -1);
  // Far more than an int can hold, so the delta has to be limited before it is converted.
  EXPECT_EQ(wheel.steps_for(-1e300), 100);  // bounded
  EXPECT_EQ(wheel.steps_for(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace talvo::desktop
