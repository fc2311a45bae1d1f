// Prints the resource directory of a running TALVO Wallet process, worked out by the
// program's own directory table from that process's executable and environment:
//
//   resource_probe <pid>
//
// Pages cannot ask for it (the capability table refuses the path commands), so the browser
// tests use this to check where an installed or unpacked program finds its resources.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "desktop/directories.hpp"

namespace {

std::optional<std::string> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: resource_probe <pid>\n";
    return 2;
  }
  const std::string proc = std::string("/proc/") + argv[1];
  auto environ_text = read_all(proc + "/environ");
  if (!environ_text) {
    std::cerr << "resource_probe: cannot read " << proc << "/environ\n";
    return 1;
  }
  std::map<std::string, std::string> environment;
  std::istringstream entries(*environ_text);
  for (std::string entry; std::getline(entries, entry, '\0');) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) environment.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }

  talvo::desktop::DirectoryEnvironment env = talvo::desktop::system_directory_environment();
  env.getenv = [&](const std::string& name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  env.executable_path = [&]() -> std::optional<std::string> {
    std::vector<char> buf(4096);
    ssize_t n = readlink((proc + "/exe").c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
  };
  const talvo::desktop::AppNames names{std::string(talvo::context::kIdentifier),
                                       std::string(talvo::context::kPackageName)};
  auto dir = talvo::desktop::resolve_directory(static_cast<int>(talvo::desktop::BaseDirectory::Resource), "",
                                               env, names);
  if (!dir) {
    std::cerr << "resource_probe: " << dir.error() << "\n";
    return 1;
  }
  std::cout << *dir << "\n";
  return 0;
}
