// How long the program's own JSON check takes over a text: the yardstick for how long a
// page's text may hold up the main loop. Reads the text from FILE, checks it ROUNDS times
// (default 5) the way a script message is checked before anything is built from it, and
// prints the median time in milliseconds. Usage: json_scan_time FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "json_scan_time: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string_view names[] = {"__SHELL_INVOKE_KEY__"};
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto outline = talvo::support::json::outline(text, names);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!outline) {
      std::fprintf(stderr, "json_scan_time: %s\n", outline.error().c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f\n", times[times.size() / 2]);
  return 0;
}
