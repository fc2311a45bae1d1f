/*
 * Maps a directory code to a path in two steps: base_directory picks the base from XDG variables,
 * the user-dirs.dirs file, the executable's location or fixed defaults, and resolve_directory
 * appends the relative part. The lookups go through the functions in DirectoryEnvironment, and an
 * unset function counts as an unknown answer. Failures travel up as a Result with a text, while
 * home_directory and user_dirs_entry return nullopt and leave the wording to their callers. Paths
 * are only computed here; whether they exist is not checked.
 */
#include "desktop/directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace talvo::desktop {
namespace {

// Stops at one character, so "/" stays "/" and does not become empty.
std::string trim_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Puts one slash at the seam: "/a/" and "//b" give "/a/b". An empty tail returns the base
// unchanged, which lets callers pass optional parts without a test.
std::string join(std::string_view base, std::string_view tail) {
  std::string out(base);
  if (tail.empty()) return out;
  if (out.empty() || out.back() != '/') out += '/';
  while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
  out += tail;
  return out;
}

// An XDG variable counts only when set, non-empty and absolute.
std::optional<std::string> usable_env(const DirectoryEnvironment& env, const std::string& name) {
  if (!env.getenv) return std::nullopt;
  auto v = env.getenv(name);
  // A relative value is treated like an unset one, so callers fall back to their default and do
  // not resolve it against the working directory.
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return v;
}

Result<std::string> need_home(const DirectoryEnvironment& env) {
  if (auto h = home_directory(env)) return *h;
  return make_error("the home directory could not be determined");
}

Result<std::string> xdg_or_home(const DirectoryEnvironment& env, const char* var, const char* under_home) {
  // The home directory is looked up only when the variable is unusable, so a set XDG variable
  // works even for a user without a home.
  if (auto v = usable_env(env, var)) return *v;
  auto home = need_home(env);
  if (!home) return home;
  return join(*home, under_home);
}

Result<std::string> user_directory(const DirectoryEnvironment& env, const char* name) {
  // The file is looked for in the configuration directory, so a missing home can already fail here
  // when XDG_CONFIG_HOME is not usable.
  auto config = xdg_or_home(env, "XDG_CONFIG_HOME", ".config");
  if (!config) return config;
  const std::string key = std::string("XDG_") + name + "_DIR";
  const std::string file = join(*config, "user-dirs.dirs");
  auto text = env.read_file ? env.read_file(file) : std::nullopt;
  if (!text) return make_error("user directory " + key + " is not set: cannot read " + file);
  auto home = home_directory(env);
  // Without a home the view is empty: entries starting with $HOME are then skipped, but absolute
  // ones still resolve.
  auto dir = user_dirs_entry(*text, name, home ? std::string_view(*home) : std::string_view());
  if (!dir) return make_error("user directory " + key + " is not set in " + file);
  return *dir;
}

// Installed as <prefix>/bin/<exe>, resources live in <prefix>/lib/<package>; inside an
// application image (APPDIR) in $APPDIR/usr/lib/<package>; otherwise (a build tree) beside
// the executable.
Result<std::string> resource_directory(const DirectoryEnvironment& env, const AppNames& app) {
  auto exe = env.executable_path ? env.executable_path() : std::nullopt;
  if (!exe || exe->empty() || exe->front() != '/')
    return make_error("the executable's location could not be determined");
  // Keeps what precedes the last slash; an executable directly under the root leaves an empty
  // text, which the next line turns into "/".
  std::string dir = exe->substr(0, exe->rfind('/'));
  if (dir.empty()) dir = "/";
  if (auto appdir = usable_env(env, "APPDIR")) {
    std::string root = trim_trailing_slashes(*appdir);
    // The slash is part of the comparison so that an APPDIR of "/tmp/app" does not match an
    // executable in "/tmp/app2". An APPDIR that does not contain the executable is ignored.
    if (dir.compare(0, root.size() + 1, root + "/") == 0)
      return join(join(root, "usr/lib"), app.package_name);
  }
  // "/opt/x/bin" becomes "/opt/x/lib/<package>". The leading slash in the suffix keeps a directory
  // such as "/opt/sbin" from matching.
  constexpr std::string_view bin = "/bin";
  if (dir.size() > bin.size() && dir.compare(dir.size() - bin.size(), bin.size(), bin) == 0)
    return join(join(dir.substr(0, dir.size() - bin.size()), "lib"), app.package_name);
  return dir;
}

Result<std::string> base_directory(int code, const DirectoryEnvironment& env, const AppNames& app) {
  // A lambda, so the lookup runs only for the codes that need it.
  auto data = [&] { return xdg_or_home(env, "XDG_DATA_HOME", ".local/share"); };
  // Appends one or two parts to a base and passes a failed base through with its error text
  // intact.
  auto with = [](Result<std::string> base, std::string_view a, std::string_view b = {}) -> Result<std::string> {
    if (!base) return base;
    return join(join(*base, a), b);
  };
  switch (static_cast<BaseDirectory>(code)) {
    case BaseDirectory::Audio: return user_directory(env, "MUSIC");
    case BaseDirectory::Cache: return xdg_or_home(env, "XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config: return xdg_or_home(env, "XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return data();
    case BaseDirectory::Document: return user_directory(env, "DOCUMENTS");
    case BaseDirectory::Download: return user_directory(env, "DOWNLOAD");
    case BaseDirectory::Picture: return user_directory(env, "PICTURES");
    case BaseDirectory::Public: return user_directory(env, "PUBLICSHARE");
    case BaseDirectory::Video: return user_directory(env, "VIDEOS");
    case BaseDirectory::Resource: return resource_directory(env, app);
    case BaseDirectory::Temp: {
      if (auto t = usable_env(env, "TMPDIR")) return *t;
      return std::string("/tmp");
    }
    case BaseDirectory::AppConfig: return with(xdg_or_home(env, "XDG_CONFIG_HOME", ".config"), app.identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return with(data(), app.identifier);
    case BaseDirectory::AppCache: return with(xdg_or_home(env, "XDG_CACHE_HOME", ".cache"), app.identifier);
    case BaseDirectory::AppLog: return with(data(), app.identifier, "logs");
    case BaseDirectory::Desktop: return user_directory(env, "DESKTOP");
    case BaseDirectory::Executable: return xdg_or_home(env, "XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: return with(data(), "fonts");
    case BaseDirectory::Home: return need_home(env);
    case BaseDirectory::Runtime: {
      if (auto r = usable_env(env, "XDG_RUNTIME_DIR")) return *r;
      return make_error("XDG_RUNTIME_DIR is not set");
    }
    case BaseDirectory::Template: return user_directory(env, "TEMPLATES");
  }
  // Reached for codes outside the enumeration, since the switch has no default; a new enumerator
  // needs its own case or it ends here.
  return make_error("unknown directory code " + std::to_string(code));
}

}  // namespace

std::optional<std::string> home_directory(const DirectoryEnvironment& env) {
  if (env.getenv) {
    // An empty HOME counts as unset and falls through to the account record. Unlike the XDG
    // variables, HOME is not required to be absolute.
    if (auto h = env.getenv("HOME"); h && !h->empty()) return h;
  }
  if (env.account_home) {
    if (auto h = env.account_home(); h && !h->empty()) return h;
  }
  return std::nullopt;
}

std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name,
                                           std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() == '#') continue;
    if (l.substr(0, key.size()) != key) continue;
    l.remove_prefix(key.size());
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // Requiring '=' after the key also rejects longer names that merely begin with it. Blanks on
    // either side of the sign are accepted.
    if (l.empty() || l.front() != '=') continue;
    l.remove_prefix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() != '"') continue;
    l.remove_prefix(1);

    // Quoted value; a backslash keeps the next character as it is.
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < l.size(); ++i) {
      // A backslash as the last character has nothing to protect and is kept as text; an escaped
      // quote does not close the value.
      if (l[i] == '\\' && i + 1 < l.size()) {
        value += l[++i];
      } else if (l[i] == '"') {
        closed = true;
        break;
      } else {
        value += l[i];
      }
    }
    // An unterminated value is skipped as a whole, and an entry found on an earlier line stays in
    // force.
    if (!closed) continue;

    std::string path;
    constexpr std::string_view home_var = "$HOME";
    // $HOME must be the whole first component: "$HOME/Music" with home "/home/u" gives
    // "/home/u/Music", while "$HOMER/Music" is refused below.
    if (value.compare(0, home_var.size(), home_var) == 0 &&
        (value.size() == home_var.size() || value[home_var.size()] == '/')) {
      if (home.empty()) continue;  // cannot be placed without a home directory
      path = join(home, std::string_view(value).substr(home_var.size()));
    } else if (!value.empty() && value.front() == '/') {
      path = value;
    } else {
      continue;  // neither form: not a valid entry
    }
    // Later lines override earlier ones, as when the file is sourced by a shell.
    found = trim_trailing_slashes(path);
  }
  // Compared after the loop, so the last valid entry decides: if it is the home directory, an
  // earlier different one does not come back. Both sides are trimmed, so "$HOME/" matches too.
  if (found && !home.empty() && *found == trim_trailing_slashes(std::string(home))) return std::nullopt;
  return found;
}

Result<std::string> resolve_directory(int code, std::string_view relative,
                                      const DirectoryEnvironment& env, const AppNames& app) {
  auto base = base_directory(code, env, app);
  if (!base) return base;
  return join(*base, relative);
}

DirectoryEnvironment system_directory_environment() {
  DirectoryEnvironment env;
  env.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  env.account_home = []() -> std::optional<std::string> {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; 512 is then just a first size for the loop
    // to grow.
    std::vector<char> buf(size < 0 ? 512 : static_cast<size_t>(size));
    struct passwd pw {};
    struct passwd* result = nullptr;
    for (;;) {
      int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result);
      // Doubling stops once the buffer reaches 1 MiB; a record that still does not fit is reported
      // as no home.
      if (rc == ERANGE && buf.size() < (1u << 20)) {
        buf.resize(buf.size() * 2);  // the hint was too small for this record
        continue;
      }
      // getpwuid_r returns 0 with a null result when the user has no record, so both are tested.
      if (rc != 0 || !result || !pw.pw_dir) return std::nullopt;
      // pw_dir points into buf, so the text is copied before the buffer goes away.
      return std::string(pw.pw_dir);
    }
  };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  env.executable_path = []() -> std::optional<std::string> {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long target silently and adds no terminator. A completely filled buffer may
    // hold a shortened path and is refused; otherwise n gives the length.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
  };
  return env;
}

}  // namespace talvo::desktop
