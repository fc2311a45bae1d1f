#include "bridge/channels/channel.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/command/callback_call.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"
#include "support/main_thread.hpp"

namespace talvo::bridge {

std::uint32_t ChannelQueue::push(access::ResultBody body) {
  support::assert_main_thread();
  const std::uint32_t id = next_id_++;
  // After the counter wraps an identifier could still be waiting; the newer body wins so
  // that the script just handed to the page fetches what it expects.
  entries_.insert_or_assign(id, std::move(body));
  return id;
}

std::optional<access::ResultBody> ChannelQueue::take(std::uint32_t id) {
  support::assert_main_thread();
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  access::ResultBody body = std::move(it->second);
  entries_.erase(it);
  return body;
}

std::size_t ChannelQueue::size() const {
  return entries_.size();
}

namespace {

// new Uint8Array([..]).buffer: the page receives an ArrayBuffer, as from a fetch.
std::string bytes_expression(const access::Bytes& bytes) {
  return "new Uint8Array(" + bytes_json_array(bytes) + ").buffer";
}

// The inline value expression for a body below the thresholds; nullopt when it must be queued.
std::optional<std::string> inline_expression(const access::ResultBody& body) {
  if (const auto* bytes = std::get_if<access::Bytes>(&body)) {
    if (bytes->size() < kInlineRawLimit) return bytes_expression(*bytes);
    return std::nullopt;
  }
  const auto& json = std::get<access::JsonText>(body).text;
  // Unchanged at this size, except where a literal would not mean what the JSON means.
  if (json.size() <= kInlineJsonMax) return script_json_value(json);
  return std::nullopt;
}

std::string fetch_script(std::uint32_t data_id, std::uint32_t callback_id) {
  const std::string id_text = std::to_string(data_id);
  const std::string callback_text = std::to_string(callback_id);
  return render_script(scripts::channel_fetch,
                       {{"fetch_command", support::json::Value(kChannelFetchCommand)},
                        {"id_header", support::json::Value(kChannelIdHeader)},
                        {"data_id", support::json::Value(id_text)},
                        {"callback_id", Raw{callback_text}}});
}

}  // namespace

std::string callback_channel_script(ChannelQueue& queue, std::uint32_t callback_id, access::ResultBody body) {
  if (auto expr = inline_expression(body)) return run_callback_script(callback_id, *expr);
  const std::uint32_t data_id = queue.push(std::move(body));
  return fetch_script(data_id, callback_id);
}

}  // namespace talvo::bridge
