/*
 * Counts page process ends and chooses between reloading, the stopped page and giving up.
 */
#include "desktop/page_recovery_rule.hpp"

namespace talvo::desktop {

PageEndAction PageRecoveryRule::on_page_end(PageEndReason reason) {
  if (reason == PageEndReason::RequestedByProgram) return PageEndAction::Nothing;
  if (ends_ < kEndLimit) ++ends_;
  // The stopped page is shown again after its first two ends; from the third the count stays at
  // the limit and nothing more happens.
  if (stopped_) return ends_ < kEndLimit ? PageEndAction::ShowStopped : PageEndAction::Nothing;
  if (ends_ < kEndLimit) return PageEndAction::Reload;
  // The stopped page's own ends are counted from here.
  stopped_ = true;
  ends_ = 0;
  return PageEndAction::ShowStopped;
}

void PageRecoveryRule::on_document(bool stopped_page) {
  if (!stopped_ || stopped_page) return;
  stopped_ = false;
  ends_ = 0;
}

}  // namespace talvo::desktop
