// URL patterns the fuzzer once stopped on (tests/data/url_pattern_timeouts/: dozens of "*"
// among raw bytes and newlines), and a pattern of the common kind: compiling each and
// matching its address, as the fuzz target does.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/url.hpp"
#include "support/url_pattern.hpp"
#include "url_pattern_input.hpp"

namespace {

using namespace talvo;

std::string read_input(const char* name) {
  std::ifstream in(std::string(TALVO_TEST_DATA_DIR) + "/url_pattern_timeouts/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compiled and matched as the fuzz target does.
void compile_and_match(benchmark::State& state, const std::string& input) {
  const auto in = fuzz::split_url_pattern_input(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  auto url = support::parse_url(in.address);
  for (auto _ : state) {
    auto pattern = support::UrlPattern::create(in.pattern, in.base, in.options);
    if (pattern && url) {
      benchmark::DoNotOptimize(pattern->match(*url));
      benchmark::DoNotOptimize(pattern->exec(*url));
    }
    benchmark::DoNotOptimize(pattern);
  }
}

void BM_UrlPatternTimeoutStars114(benchmark::State& state) { compile_and_match(state, read_input("stars-114")); }
BENCHMARK(BM_UrlPatternTimeoutStars114)->Unit(benchmark::kMillisecond);

void BM_UrlPatternTimeoutStarsBytesNewlines(benchmark::State& state) {
  compile_and_match(state, read_input("stars-bytes-newlines"));
}
BENCHMARK(BM_UrlPatternTimeoutStarsBytesNewlines)->Unit(benchmark::kMillisecond);

void BM_UrlPatternWalletMatch(benchmark::State& state) {
  auto pattern = support::UrlPattern::create("https://*.talvo.app/:section/*").value();
  auto url = support::parse_url("https://wallet.talvo.app/accounts/42/history?page=3").value();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.exec(url));
}
BENCHMARK(BM_UrlPatternWalletMatch);

}  // namespace
