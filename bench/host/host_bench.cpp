// Cost of the host layer's pure steps on every page command and asset request: the
// ipc: request parser, the script-message parser, an asset answer (Brotli decoding,
// HTML repair, policy rewriting, sniffing) and page-script rendering.
#include <benchmark/benchmark.h>

#include <string>

#include "bridge/command/ipc_request.hpp"
#include "bridge/command/script_message.hpp"
#include "bridge/scheme/shell_scheme.hpp"
#include "bridge/scripts/bridge_scripts.hpp"
#include "bridge/scripts/script_render.hpp"
#include "context/app_context.hpp"
#include "context/variant.hpp"
#include "bridge/channels/channel.hpp"
#include "bridge/channels/channel_group.hpp"
#include "bridge/command/callback_call.hpp"
#include "sized_body.h"
#include "support/json.hpp"
#include "support/sniff.hpp"

namespace {

using namespace talvo;

bridge::IpcHttpRequest command_request(std::string content_type, std::string body) {
  bridge::IpcHttpRequest r;
  r.method = "POST";
  r.path = "/plugin%3Awindow%7Cset_title";
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Shell-Invoke-Key", "0123456789abcdefghij"},
               {"Origin", "https://wallet.talvo.app"},
               {"Shell-Callback", "1234567"},
               {"Shell-Error", "1234568"},
               {"Accept", "*/*"}};
  r.body.assign(body.begin(), body.end());
  return r;
}

void BM_IpcRequestJson(benchmark::State& state) {
  const auto request = command_request("application/json", R"({"value":"TALVO Wallet","options":{"a":[1,2,3]}})");
  for (auto _ : state) benchmark::DoNotOptimize(bridge::parse_ipc_request(request));
}
BENCHMARK(BM_IpcRequestJson);

void BM_IpcRequestRaw(benchmark::State& state) {
  const auto request = command_request("application/octet-stream", std::string(4096, 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::parse_ipc_request(request));
}
BENCHMARK(BM_IpcRequestRaw);

void BM_IpcRefusalAnswer(benchmark::State& state) {
  const auto result = access::CommandResult::error("Command plugin:window|set_title not allowed by ACL");
  for (auto _ : state) benchmark::DoNotOptimize(bridge::ipc_result_response(result));
}
BENCHMARK(BM_IpcRefusalAnswer);

// A message read as the handler reads one whose command runs: the check, the options, the
// payload.
std::pair<bridge::ScriptMessageCheck, support::json::Value> read_message(std::string_view text) {
  auto check = bridge::check_script_message(text, nullptr);
  benchmark::DoNotOptimize(bridge::read_script_options(check));
  support::json::Value payload = bridge::script_message_payload(check);
  return {std::move(check), std::move(payload)};
}

void BM_ScriptMessageParse(benchmark::State& state) {
  const std::string text =
      R"({"cmd":"plugin:window|set_title","callback":1234567,"error":1234568,"payload":{"value":"TALVO Wallet"},)"
      R"("options":{"headers":{}},"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})";
  for (auto _ : state) benchmark::DoNotOptimize(read_message(text));
}
BENCHMARK(BM_ScriptMessageParse);

// The shipped answer for shell://localhost/index.html: the embedded fallback page
// decompressed, repaired, given its policy and sniffed.
void BM_AssetIndexHtml(benchmark::State& state) {
  auto context = context::build_app_context("https://wallet.talvo.app/", variant::asset_table());
  if (!context) {
    state.SkipWithError(context.error().c_str());
    return;
  }
  const bridge::ShellSchemeSettings settings{context->config.app.security, *context->assets, [] { return 42ull; }};
  for (auto _ : state)
    benchmark::DoNotOptimize(bridge::handle_shell_request("shell://localhost/index.html", "https://wallet.talvo.app",
                                                        settings));
}
BENCHMARK(BM_AssetIndexHtml);

void BM_AssetTableGet(benchmark::State& state) {
  const auto& table = variant::asset_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.get("/index.html"));
}
BENCHMARK(BM_AssetTableGet);

void BM_SniffHtml(benchmark::State& state) {
  const std::string page = "<!doctype html><html><head><title>x</title></head><body>" + std::string(300, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(support::sniff_media_type(page));
}
BENCHMARK(BM_SniffHtml);

void BM_RenderInvokeScript(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bridge::render_invoke_script("0123456789abcdefghij"));
}
BENCHMARK(BM_RenderInvokeScript);

void BM_RenderBundleScript(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bridge::render_bundle_script());
}
BENCHMARK(BM_RenderBundleScript);

void BM_RenderScriptValue(benchmark::State& state) {
  const std::string tmpl = "const a = __TEMPLATE_a__; const b = __TEMPLATE_b__; f(__TEMPLATE_a__);";
  const std::vector<bridge::Placeholder> values = {
      {"a", support::json::Value(std::string("it's a \\ value </script>"))},
      {"b", support::json::Value(support::json::Object{{"k", support::json::Value(1)}})}};
  for (auto _ : state) benchmark::DoNotOptimize(bridge::render_script(tmpl, values));
}
BENCHMARK(BM_RenderScriptValue);

// Cost growth of the same steps with the payload and result sizes of `make bench`'s growth
// table (the bodies of bench/common/sized_body.h): each should take time in proportion to
// the size, so time per byte stays flat from 1 KiB to 16 MiB.
std::string sized_json(std::size_t n) {
  std::string text(n, '\0');
  bench_sized_json(text.data(), n);
  return text;
}

access::Bytes sized_raw(std::size_t n) {
  access::Bytes bytes(n);
  bench_sized_raw(bytes.data(), n);
  return bytes;
}

// Three short repetitions each: the growth, not the last percent, is what these show, and
// `make bench` should not take minutes over them.
void sized_args(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(0.2);
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_GrowIpcRequestJson(benchmark::State& state) {
  const auto request = command_request("application/json", sized_json(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::parse_ipc_request(request));
  set_bytes(state);
}
BENCHMARK(BM_GrowIpcRequestJson)->Apply(sized_args);

void BM_GrowIpcRequestRaw(benchmark::State& state) {
  auto request = command_request("application/octet-stream", "");
  request.body = sized_raw(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::parse_ipc_request(request));
  set_bytes(state);
}
BENCHMARK(BM_GrowIpcRequestRaw)->Apply(sized_args);

// The message text the bridge posts for a payload (JSON as it is, bytes as numbers).
std::string message_with(const std::string& payload) {
  return R"({"cmd":"plugin:window|set_title","callback":1234567,"error":1234568,"options":{"customProtocolIpcBlocked":true},"payload":)" +
         payload + R"(,"__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})";
}

void BM_GrowScriptMessageJson(benchmark::State& state) {
  const std::string text = message_with(sized_json(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(read_message(text));
  set_bytes(state);
}
BENCHMARK(BM_GrowScriptMessageJson)->Apply(sized_args);

void BM_GrowScriptMessageRaw(benchmark::State& state) {
  const std::string text = message_with(bridge::bytes_json_array(sized_raw(static_cast<std::size_t>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(read_message(text));
  set_bytes(state);
}
BENCHMARK(BM_GrowScriptMessageRaw)->Apply(sized_args);

// The same texts with a wrong key: what the check before parsing costs a message that is
// then dropped (one pass over the text, no values). 15 MiB is the largest size of the table
// under the limit; at 16 MiB the text (payload and members) is past it, refused by its size.
void BM_GrowScriptMessageWrongKey(benchmark::State& state) {
  const std::string text = message_with(sized_json(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::check_script_message(text, nullptr));
  set_bytes(state);
}
BENCHMARK(BM_GrowScriptMessageWrongKey)->Apply(sized_args)->Arg(15 << 20);

void BM_GrowIpcResultJson(benchmark::State& state) {
  const auto result = access::CommandResult::json(sized_json(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::ipc_result_response(result));
  set_bytes(state);
}
BENCHMARK(BM_GrowIpcResultJson)->Apply(sized_args);

// A result answered into the page on the message path (no channel): the callback call.
void BM_GrowMessageAnswerJson(benchmark::State& state) {
  const auto result = access::CommandResult::json(sized_json(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::script_message_answer(result, 1, 2, false, nullptr));
  set_bytes(state);
}
BENCHMARK(BM_GrowMessageAnswerJson)->Apply(sized_args);

void BM_GrowMessageAnswerRaw(benchmark::State& state) {
  const auto result = access::CommandResult::bytes(sized_raw(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(bridge::script_message_answer(result, 1, 2, false, nullptr));
  set_bytes(state);
}
BENCHMARK(BM_GrowMessageAnswerRaw)->Apply(sized_args);

// The callback channel: the script that queues the body, the fetch that takes it out again
// and the scheme answer that carries it to the page.
void BM_GrowChannelJson(benchmark::State& state) {
  bridge::ChannelQueue queue;
  const access::ResultBody body = access::JsonText{sized_json(static_cast<std::size_t>(state.range(0)))};
  access::CommandRequest fetch;
  std::uint32_t id = 0;  // the queue numbers its bodies from 0
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge::callback_channel_script(queue, 7, body));
    fetch.headers = {{std::string(bridge::kChannelIdHeader), std::to_string(id++)}};
    benchmark::DoNotOptimize(bridge::ipc_result_response(bridge::fetch_channel_data(queue, fetch)));
  }
  set_bytes(state);
}
BENCHMARK(BM_GrowChannelJson)->Apply(sized_args);

}  // namespace

BENCHMARK_MAIN();
