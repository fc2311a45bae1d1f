/*
 * Lets a wallet page ask for a result body of a chosen kind and size, to measure how answers grow
 * in cost. One function writes the grant for the wallet's address into the capability table, the
 * other builds the group whose handler checks the arguments and makes the body. The body then goes
 * back either as the direct result or through the channel queue.
 */
#include "bench_command.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "sized_body.h"
#include "support/fatal.hpp"
#include "support/json.hpp"
#include "support/url_pattern.hpp"

namespace talvo::bench {
namespace {

namespace json = support::json;

// Far above the table's largest row; keeps a stray request from asking for gigabytes.
constexpr std::uint32_t kMaxSize = 64u << 20;

// The upper bound is kMaxSize written out (64 << 20 = 67108864) and the lower one BENCH_SIZED_MIN,
// so change them together.
constexpr std::string_view kBadArguments =
    "expected {\"kind\": \"json\" | \"raw\", \"size\": 4..67108864, \"channel\"?: callback id}";

// Size must be at least 4, as the JSON writer subtracts the brackets and quotes from it unsigned:
// 4 gives [""], while 2 would wrap round.
access::ResultBody sized_body(bool raw, std::uint32_t size) {
  if (raw) {
    access::Bytes bytes(size);
    bench_sized_raw(bytes.data(), bytes.size());
    return bytes;
  }
  std::string text(size, '\0');
  bench_sized_json(text.data(), text.size());
  return access::JsonText{std::move(text)};
}

}  // namespace

// The * widens the address to everything that starts with it. An existing entry for this command
// is replaced, and a bad pattern is fatal.
void grant_sized_command(access::CapabilityTableData& table, std::string_view wallet_address) {
  auto pattern = support::UrlPattern::create(std::string(wallet_address) + "*");
  if (!pattern) support::fatal("bench: no URL pattern for the wallet address: " + pattern.error());
  table.allowed[std::string(kSizedCommand)] = {
      access::ResolvedCommand{access::ExecutionContext::remote(std::move(*pattern)), {"main"}, {"main"}, {}}};
}

// The handler keeps a reference to queue, so the queue must outlive the group.
access::CommandGroup make_bench_group(bridge::ChannelQueue& queue, host::EvaluateInWebView evaluate) {
  access::CommandGroup group{"bench", {}, {}};
  group.commands.emplace("sized", [&queue, evaluate = std::move(evaluate)](const access::Invocation& call,
                                                                          access::Responder respond) {
    const auto* args = std::get_if<json::Value>(&call.request.body);
    const json::Value* kind = args ? args->find("kind") : nullptr;
    const json::Value* size = args ? args->find("size") : nullptr;
    const json::Value* channel = args ? args->find("channel") : nullptr;
    std::uint32_t n = 0, callback = 0;
    // The order matters: pointers are tested before use, and get_u32 fills n before its range is
    // compared. A channel may be absent, but a malformed one is refused.
    if (!kind || !kind->is_string() || (kind->as_string() != "json" && kind->as_string() != "raw") || !size ||
        !size->get_u32(n) || n < BENCH_SIZED_MIN || n > kMaxSize || (channel && !channel->get_u32(callback))) {
      respond(access::CommandResult::error(kBadArguments));
      return;
    }
    access::ResultBody body = sized_body(kind->as_string() == "raw", n);
    if (!channel) {
      respond(access::CommandResult{true, std::move(body)});
      return;
    }
    // The body travels through the queue, so the command's own answer is just null.
    evaluate(call.webview_label, bridge::callback_channel_script(queue, callback, std::move(body)));
    respond(access::CommandResult::json("null"));
  });
  return group;
}

}  // namespace talvo::bench
