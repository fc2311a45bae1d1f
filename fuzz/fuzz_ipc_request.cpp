// The ipc: scheme's request parser, then the command decision with the shipped table,
// on requests whose method, path, headers and body all come from the input.
// Fields: method \0 path \0 header lines ("Name: value") \0 body.
#include <string>

#include "access/capability_table.hpp"
#include "access/command_decision.hpp"
#include "access/core_groups.hpp"
#include "access/page_origin.hpp"
#include "bridge/command/ipc_request.hpp"
#include "fuzz_input.hpp"
#include "support/json.hpp"

using namespace talvo;

namespace {

struct Shipped {
  access::CapabilityTable table{access::shipped_capability_data()};
  access::OriginRules rules = access::shipped_origin_rules(nullptr);
  access::CommandRegistry registry;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Shipped shipped;
  const auto f = fuzz::split_fields(data, size, 4);

  bridge::IpcHttpRequest request;
  request.method = std::string(f[0]);
  request.path = std::string(f[1]);
  std::string_view lines = f[2];
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(f[3].begin(), f[3].end());

  auto parsed = bridge::parse_ipc_request(request);
  if (auto* answer = std::get_if<bridge::IpcHttpResponse>(&parsed)) {
    TALVO_FUZZ_CHECK(answer->status == 200 || answer->status == 405 || answer->status == 500);
    return 0;
  }
  auto& command = std::get<access::CommandRequest>(parsed);
  if (auto* body = std::get_if<support::json::Value>(&command.body)) {
    // What we parsed, written back, parses again and writes back the same text (the
    // value itself may change kind: -3e0 is read as a double and written as -3).
    const std::string text = support::json::serialize(*body);
    auto again = support::json::parse(text);
    TALVO_FUZZ_CHECK(static_cast<bool>(again) && support::json::serialize(*again) == text);
  }

  const access::CommandEnvironment env{shipped.table, shipped.rules, shipped.registry};
  const access::CommandDecision decision = access::decide_command(command, "main", "main", env);
  bool answered = false;
  access::dispatch_command(command, "main", "main", decision, access::no_app_commands,
                           [&](access::CommandResult result) {
                             answered = true;
                             const bridge::IpcHttpResponse response = bridge::ipc_result_response(result);
                             TALVO_FUZZ_CHECK(response.status == 200);
                             TALVO_FUZZ_CHECK(response.header(bridge::kResponseHeader) != nullptr);
                           });
  // The shipped table runs no handler, so every command is answered right away.
  TALVO_FUZZ_CHECK(answered);
  return 0;
}
