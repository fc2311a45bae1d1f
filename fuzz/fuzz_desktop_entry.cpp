// The launcher's desktop-entry reader, Exec tokenizer and argument builder, built from
// the launcher's own source without its main(). Fields: entry text \0 launcher
// arguments, one per line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.hpp"

extern "C" {
#include "apprun_wrapped.h"
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = talvo::fuzz::split_fields(data, size, 2);
  std::string entry_text(f[0]);

  std::vector<std::string> arg_texts;
  std::string_view rest = f[1];
  while (!rest.empty() && arg_texts.size() < 64) {
    const auto end = rest.find('\n');
    arg_texts.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  std::vector<char*> args;
  for (auto& a : arg_texts) args.push_back(a.data());
  args.push_back(nullptr);

  (void)apprun_is_desktop_entry_name(arg_texts.empty() ? "" : arg_texts[0].c_str());

  FILE* entry = fmemopen(entry_text.empty() ? nullptr : entry_text.data(), entry_text.size(), "r");
  if (!entry) return 0;
  int out_of_memory = 0;
  char* exec = apprun_read_exec_text(entry, &out_of_memory);
  std::fclose(entry);
  if (!exec) return 0;

  apprun_list tokens = {nullptr, 0, 0};
  if (apprun_tokenize_exec(exec, &tokens) == 0) {
    FILE* warnings = std::fopen("/dev/null", "w");
    apprun_list argv = {nullptr, 0, 0};
    if (warnings && apprun_build_arguments(&tokens, static_cast<int>(arg_texts.size()), args.data(), warnings, &argv) == 0) {
      // The argument list is NULL-terminated and every entry is a string.
      TALVO_FUZZ_CHECK(argv.count == 0 || argv.items != nullptr);
      for (std::size_t i = 0; i < argv.count; ++i) TALVO_FUZZ_CHECK(argv.items[i] != nullptr);
      if (argv.items) TALVO_FUZZ_CHECK(argv.items[argv.count] == nullptr);
    }
    if (warnings) std::fclose(warnings);
    apprun_list_free(&argv);
  }
  apprun_list_free(&tokens);
  std::free(exec);
  return 0;
}
