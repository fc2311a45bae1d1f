/*
 * Adds up how long the probe out has gone unanswered, from the gaps between looks. It needs the
 * host to look again by next_look and to send a probe when send_probe is set. An answer or a new
 * page clears the probe, its time and the quiet period together.
 */
#include "desktop/page_answer_watch.hpp"

#include <algorithm>

namespace talvo::desktop {

PageAnswerWatch::Step PageAnswerWatch::look(Time now, bool watching) {
  Step step;
  if (!watching) {
    last_look_.reset();
    step.next_look = now + kProbeEvery;
    return step;
  }
  if (out_ && last_look_ && now > *last_look_ && now - *last_look_ <= kLookGapLimit) waited_ += now - *last_look_;
  last_look_ = now;
  if (!out_ && now >= next_probe_) {
    out_ = true;
    waited_ = {};
    step.send_probe = true;
  }
  if (quiet_until_ && now >= *quiet_until_) quiet_until_.reset();
  step.offer = not_answering() && !quiet_until_;
  if (out_ && !not_answering()) {
    // Look when the limit would be reached, in steps no longer than the gap that still counts.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kNoAnswerLimit - waited_);
    // With 4.5 s waited the next look is in 500 ms; the 1 ms floor covers a remainder the cast
    // truncates to zero.
    step.next_look = now + std::clamp(left, std::chrono::milliseconds{1}, kProbeEvery);
  } else if (out_ && quiet_until_) {
    step.next_look = std::min(*quiet_until_, now + kProbeEvery);
  } else if (out_) {
    step.next_look = now + kProbeEvery;
  } else {
    step.next_look = next_probe_;
  }
  return step;
}

void PageAnswerWatch::answered(Time now) {
  out_ = false;
  waited_ = {};
  next_probe_ = now + kProbeEvery;
  quiet_until_.reset();
}

void PageAnswerWatch::page_replaced(Time now) { answered(now); }

void PageAnswerWatch::user_waits(Time now) { quiet_until_ = now + kWaitQuiet; }

}  // namespace talvo::desktop
