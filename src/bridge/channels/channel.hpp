#pragma once
// Channels deliver command results and messages to page callbacks by evaluating script in
// the page. Small bodies go into the script itself; larger ones wait in the channel-data
// queue until the page fetches them with plugin:__SHELL_CHANNEL__|fetch.
//
// Usage (script-message answers, where channels may be used):
//   std::string js = callback_channel_script(queue, request.callback, std::move(result.body));
//   evaluate_script(view, std::move(js));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access/command.hpp"
#include "access/command_decision.hpp"

namespace talvo::bridge {

// Raw bodies shorter than this go inline as a Uint8Array buffer.
inline constexpr std::size_t kInlineRawLimit = 1024;
// JSON texts of at most this many bytes go inline unchanged.
inline constexpr std::size_t kInlineJsonMax = 8191;

using access::kChannelFetchCommand;  // the decision lets exactly this name through
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

// Process-wide store of bodies waiting to be fetched, main thread only. Identifiers come
// from one wrapping counter.
class ChannelQueue {
 public:
  ChannelQueue() = default;
  ChannelQueue(const ChannelQueue&) = delete;
  ChannelQueue& operator=(const ChannelQueue&) = delete;

  // Stores the body under the next identifier and returns that identifier.
  std::uint32_t push(access::ResultBody body);
  // Removes and returns the body stored under `id`, if any.
  std::optional<access::ResultBody> take(std::uint32_t id);
  std::size_t size() const;

 private:
  std::uint32_t next_id_ = 0;
  std::unordered_map<std::uint32_t, access::ResultBody> entries_;
};

// The script that hands `body` to the page callback `callback_id`: an inline
// runCallback call below the thresholds, otherwise the body is queued and the script
// fetches it, then calls runCallback with the fetched value (console.error on failure). The
// body moves into the queue.
std::string callback_channel_script(ChannelQueue& queue, std::uint32_t callback_id, access::ResultBody body);

}  // namespace talvo::bridge
