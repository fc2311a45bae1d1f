#include "desktop/page_recovery_rule.hpp"

namespace talvo::desktop {

bool RecentEnds::add_reaches_limit(Clock::time_point now) {
  // Forget what fell out of the span, then append (dropping the oldest when full).
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i)
    if (now - ends_[i] < kSpan) ends_[kept++] = ends_[i];
  count_ = kept;
  if (count_ == kLimit) {
    for (std::size_t i = 1; i < kLimit; ++i) ends_[i - 1] = ends_[i];
    --count_;
  }
  ends_[count_++] = now;
  return count_ == kLimit;
}

PageEndAction PageRecoveryRule::on_page_end(PageEndReason reason, Clock::time_point now) {
  if (reason == PageEndReason::RequestedByProgram) return PageEndAction::Nothing;
  if (stopped_) {
    return stopped_page_ends_.add_reaches_limit(now) ? PageEndAction::Nothing : PageEndAction::ShowStopped;
  }
  if (!page_ends_.add_reaches_limit(now)) return PageEndAction::Reload;
  stopped_ = true;
  stopped_page_ends_.clear();
  return PageEndAction::ShowStopped;
}

void PageRecoveryRule::on_document(bool stopped_page) {
  if (!stopped_ || stopped_page) return;
  stopped_ = false;
  page_ends_.clear();
}

}  // namespace talvo::desktop
