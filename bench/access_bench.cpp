// Cost of the access check and of the whole command decision, for the shipped (empty)
// table and for a table with grants of every kind.
#include <benchmark/benchmark.h>

#include <string>

#include "access/command_decision.hpp"
#include "access/core_groups.hpp"

namespace {

using namespace talvo;
using namespace talvo::access;

support::Url url(const char* text) { return support::parse_url(text).value(); }

// Both stub handlers answer "null" inside their own call, so a benchmark that reaches one times
// the decision and not a command's work.
CommandRegistry shipped_registry() {
  CommandRegistry registry;
  for (auto name : kCoreGroupNames) registry.register_group(CommandGroup{std::string(name), "", {}});
  CommandGroup channel{std::string(kChannelGroupName), "", {}};
  channel.commands.emplace("fetch", [](const Invocation&, Responder r) { r(CommandResult::json("null")); });
  registry.register_group(std::move(channel));
  // The find result is dereferenced unchecked, so the loop above must already have registered a
  // group named path.
  registry.find_mutable("path")->commands.emplace(
      "join", [](const Invocation&, Responder r) { r(CommandResult::json("null")); });
  return registry;
}

// Every catalogued command granted to local pages and to the wallet's pages, one denial.
CapabilityTableData granting_data() {
  CapabilityTableData data = shipped_capability_data();
  // One pattern object is shared by the remote entries of all the commands, so it is compiled once
  // however long the catalogue is.
  auto pattern = std::make_shared<const support::UrlPattern>(
      support::UrlPattern::create("https://wallet.talvo.app/*").value());
  for (const auto& group : core_group_commands())
    for (auto command : group.commands) {
      // Drops the first five characters of the group key: a key that reads window after them, with
      // the command close, gives "plugin:window|close", the form the checks below look up.
      std::string full = "plugin:" + std::string(group.key.substr(5)) + "|" + std::string(command);
      data.allowed[full] = {
          ResolvedCommand{ExecutionContext::local(), {"main"}, {}, std::nullopt},
          ResolvedCommand{ExecutionContext{ExecutionContext::Kind::Remote, pattern}, {"ma*"}, {"side-*"}, 1},
      };
    }
  // The denial goes into its own map and removes nothing from allowed, so a local grant the loop
  // wrote for the same command stays beside it.
  data.denied["plugin:window|close"] = {ResolvedCommand{ExecutionContext::local(), {"*"}, {}, std::nullopt}};
  return data;
}

// The table and origin are built before the loop, here and in the checks below, so only check() is
// timed.
void BM_CheckShippedRefused(benchmark::State& state) {
  CapabilityTable table(shipped_capability_data());
  auto origin = PageOrigin::remote(url("https://wallet.talvo.app/"));
  for (auto _ : state) benchmark::DoNotOptimize(table.check("plugin:webview|set_webview_zoom", "main", "main", origin));
}
BENCHMARK(BM_CheckShippedRefused);

void BM_CheckLocalGrant(benchmark::State& state) {
  CapabilityTable table(granting_data());
  auto origin = PageOrigin::local(url("shell://localhost/index.html"));
  for (auto _ : state) benchmark::DoNotOptimize(table.check("plugin:window|set_title", "main", "main", origin));
}
BENCHMARK(BM_CheckLocalGrant);

// The address has a path and a query, so the pattern's trailing * has real text to cover, unlike
// the bare root address used for the refusal.
void BM_CheckRemoteGrantWithUrlPattern(benchmark::State& state) {
  CapabilityTable table(granting_data());
  auto origin = PageOrigin::remote(url("https://wallet.talvo.app/accounts/42?tab=history"));
  for (auto _ : state) benchmark::DoNotOptimize(table.check("plugin:window|set_title", "main", "main", origin));
}
BENCHMARK(BM_CheckRemoteGrantWithUrlPattern);

void BM_CheckDenied(benchmark::State& state) {
  CapabilityTable table(granting_data());
  auto origin = PageOrigin::local(url("shell://localhost/index.html"));
  for (auto _ : state) benchmark::DoNotOptimize(table.check("plugin:window|close", "main", "main", origin));
}
BENCHMARK(BM_CheckDenied);

// Everything the decision needs is built once and reused, so an iteration covers handle_command
// alone. The rules are given a pointer to extra, which is declared first and so outlives them.
void run_decision(benchmark::State& state, CapabilityTableData data, const char* cmd, const char* page) {
  CapabilityTable table(std::move(data));
  CustomSchemeRegistry extra;
  OriginRules rules = shipped_origin_rules(&extra);
  CommandRegistry registry = shipped_registry();
  CommandEnvironment env{table, rules, registry};
  CommandRequest request;
  request.cmd = cmd;
  request.page_url = url(page);
  for (auto _ : state) {
    bool ok = false;
    // The callback writes to a local of this iteration, so the answer has to arrive before the
    // iteration ends. A handler that kept the responder for later would write to a dead variable.
    handle_command(request, "main", "main", env, no_app_commands, [&](CommandResult r) { ok = r.ok; });
    benchmark::DoNotOptimize(ok);
  }
}

void BM_DecideShippedRefusal(benchmark::State& state) {
  run_decision(state, shipped_capability_data(), "plugin:webview|set_webview_zoom", "https://wallet.talvo.app/");
}
BENCHMARK(BM_DecideShippedRefusal);

void BM_DecideChannelFetch(benchmark::State& state) {
  run_decision(state, shipped_capability_data(), "plugin:__SHELL_CHANNEL__|fetch", "https://wallet.talvo.app/");
}
BENCHMARK(BM_DecideChannelFetch);

// The name has no plugin: prefix and shipped_registry holds no such command, so run_decision's
// no_app_commands is the handler supplied for it.
void BM_DecideLocalAppCommand(benchmark::State& state) {
  run_decision(state, shipped_capability_data(), "version", "shell://localhost/index.html");
}
BENCHMARK(BM_DecideLocalAppCommand);

// Needs both the remote grant from granting_data, whose pattern covers this address, and the join
// handler from shipped_registry. Without either one it would time a different outcome.
void BM_DecideRemoteGrantDispatched(benchmark::State& state) {
  run_decision(state, granting_data(), "plugin:path|join", "https://wallet.talvo.app/accounts/42");
}
BENCHMARK(BM_DecideRemoteGrantDispatched);

}  // namespace

BENCHMARK_MAIN();
