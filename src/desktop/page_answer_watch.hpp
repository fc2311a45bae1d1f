#pragma once
// Whether a page's main thread still answers, apart from the engine's own flag (which input
// the page leaves waiting raises, and clicks alone never do): every kProbeEvery the host asks
// the page for a trivial script's result, one probe at a time; a probe left unanswered for
// kNoAnswerLimit means the page is not responding, and the window offers to reload it.
//
// Time counts only while the host watches: the window shown, and no dialog up (the program's
// own, or one of the page's, while which the page's thread waits by design). A probe out when
// watching stops keeps its time so far and counts on when watching resumes. A gap between two
// looks longer than kLookGapLimit (the program's own main loop was held up: the answer may be
// sitting in its queue) counts for nothing.
//
// After the user chose Wait, the offer stays away for kWaitQuiet, then comes back if the page
// still does not answer.
#include <chrono>
#include <optional>

namespace talvo::desktop {

inline constexpr std::chrono::milliseconds kProbeEvery{2000};
inline constexpr std::chrono::milliseconds kNoAnswerLimit{5000};
inline constexpr std::chrono::milliseconds kLookGapLimit{3000};
inline constexpr std::chrono::milliseconds kWaitQuiet{10000};

class PageAnswerWatch {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct Step {
    bool send_probe = false;  // send one now (the watch counts it as out)
    bool offer = false;       // the page is not answering: offer Wait and Reload
    Time next_look{};         // when to look again
  };

  // The host looks at `now`; `watching`: the window shown and no dialog up.
  Step look(Time now, bool watching);
  // The probe out was answered (or failed: the page is not stuck either way).
  void answered(Time now);
  // A new document or page process: a probe out belongs to the one before.
  void page_replaced(Time now);
  // The user chose Wait.
  void user_waits(Time now);

  bool not_answering() const { return out_ && waited_ >= kNoAnswerLimit; }

 private:
  bool out_ = false;
  std::chrono::steady_clock::duration waited_{};  // of the probe out, while watching
  Time next_probe_{};
  std::optional<Time> last_look_;                 // while watching
  std::optional<Time> quiet_until_;
};

}  // namespace talvo::desktop
