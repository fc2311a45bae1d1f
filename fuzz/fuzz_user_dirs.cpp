// The directory table with a user-dirs.dirs text and environment from the input.
// Fields: user-dirs.dirs text \0 HOME \0 XDG_CONFIG_HOME \0 code and relative path.
#include <string>

#include "desktop/directories.hpp"
#include "fuzz_input.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::split_fields(data, size, 4);
  const std::string text(f[0]);
  const std::string home(f[1]);
  const std::string config_home(f[2]);
  std::string_view tail = f[3];
  const int code = tail.empty() ? 0 : static_cast<unsigned char>(tail.front()) % 25;
  if (!tail.empty()) tail.remove_prefix(1);

  desktop::DirectoryEnvironment env;
  env.getenv = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    if (name == "XDG_CONFIG_HOME") return config_home;
    return std::nullopt;
  };
  env.account_home = [] { return std::optional<std::string>("/home/account"); };
  env.read_file = [&](const std::string&) { return std::optional<std::string>(text); };
  env.executable_path = [] { return std::optional<std::string>("/opt/talvo/talvo-wallet"); };
  const desktop::AppNames app{"com.talvo.wallet", "talvo-wallet"};

  (void)desktop::resolve_directory(code, tail, env, app);

  // Whatever the file says, an entry that is found is an absolute path (the home
  // directory handed in here is absolute) and is not the home directory itself.
  for (const char* name : {"DESKTOP", "DOWNLOAD", "MUSIC", "TEMPLATES"}) {
    const auto entry = desktop::user_dirs_entry(text, name, "/home/fuzz");
    if (!entry) continue;
    TALVO_FUZZ_CHECK(!entry->empty() && entry->front() == '/');
    TALVO_FUZZ_CHECK(*entry != "/home/fuzz");
  }
  return 0;
}
