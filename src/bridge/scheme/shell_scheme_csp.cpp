/*
 * Rewrites an HTML page and its content security policy together, so that the two agree. The
 * policy is turned into an ordered list of directives, nonce placeholders in the page are replaced
 * with fresh numbers, and the same numbers and the asset's hashes are added to script-src and
 * style-src. The list is then written out as the header value. Sources may be one text or a list
 * of strings, and the helpers accept both forms.
 */
#include "bridge/scheme/shell_scheme_csp.hpp"

#include <algorithm>

namespace talvo::bridge {
namespace {

constexpr std::string_view kSelf = "'self'";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at every separator; empty pieces (doubled or trailing separators) are dropped.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  while (true) {
    const auto at = s.find(sep);
    // When no separator is left, at is npos and substr returns the rest, so the last piece is kept
    // before the loop ends.
    const std::string_view piece = s.substr(0, at);
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

std::vector<std::string> source_list(const context::CspSources& sources) {
  if (const auto* text = std::get_if<std::string>(&sources)) return split(*text, ' ');
  return std::get<std::vector<std::string>>(sources);
}

bool contains_self(const context::CspSources& sources) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&sources)) {
    return std::find(list->begin(), list->end(), kSelf) != list->end();
  }
  const auto& text = std::get<std::string>(sources);
  // The text form is searched for the quoted word with a space on one side, which finds it at the
  // start, middle or end of a longer list.
  if (text.find(std::string(kSelf) + " ") != std::string::npos) return true;
  if (text.find(" " + std::string(kSelf)) != std::string::npos) return true;
  // A text that is "'self'" alone holds it too.
  return trim(text) == kSelf;
}

void add_source(context::CspSources& sources, std::string source) {
  if (auto* list = std::get_if<std::vector<std::string>>(&sources)) {
    list->push_back(std::move(source));
  } else {
    auto& text = std::get<std::string>(sources);
    // On an empty text this leaves a leading space, which source_list drops when it splits the
    // text.
    text += ' ';
    text += source;
  }
}

// Finds or appends, keeping the directives in their first-seen order. The reference is good only
// until the next append to the map, which may move its elements.
context::CspSources& entry(DirectiveMap& map, std::string_view name) {
  for (auto& [key, sources] : map) {
    if (key == name) return sources;
  }
  map.emplace_back(std::string(name), std::vector<std::string>{});
  return map.back().second;
}

// Replaces each occurrence, left to right, with its own nonce; returns the nonces.
std::vector<std::uint64_t> replace_placeholders(std::string& html, std::string_view placeholder,
                                                const NonceSource& next_nonce) {
  std::vector<std::uint64_t> nonces;
  for (std::size_t pos = html.find(placeholder); pos != std::string::npos;) {
    const std::uint64_t nonce = next_nonce();
    const std::string digits = std::to_string(nonce);
    html.replace(pos, placeholder.size(), digits);
    nonces.push_back(nonce);
    // The search resumes after the inserted digits, so replaced text is not scanned again.
    pos = html.find(placeholder, pos + digits.size());
  }
  return nonces;
}

void extend_directive(DirectiveMap& map, std::string_view directive, std::string_view placeholder,
                      const std::vector<std::string_view>& hashes, std::string& html,
                      const context::CspModification& modification, const NonceSource& next_nonce) {
  // A directive that may not be modified is skipped entirely: its placeholders stay in the page
  // and no sources are added.
  if (!modification.may_modify(directive)) return;
  const std::vector<std::uint64_t> nonces = replace_placeholders(html, placeholder, next_nonce);
  // With nothing to add, the directive is not created; an empty one would block every source of
  // its kind.
  if (nonces.empty() && hashes.empty()) return;
  context::CspSources& sources = entry(map, directive);
  // A new directive takes the place of the default-src fallback, so 'self' is added to keep the
  // application's own files loading. With no script-src and a nonce of 42, the result is
  // "script-src 'self' 'nonce-42'".
  if (!contains_self(sources)) add_source(sources, std::string(kSelf));
  for (std::uint64_t n : nonces) add_source(sources, "'nonce-" + std::to_string(n) + "'");
  for (std::string_view h : hashes) add_source(sources, std::string(h));
}

}  // namespace

// Returns a copy either way, so the nonces added for one response do not pile up in the configured
// policy.
DirectiveMap directive_map(const context::ContentSecurityPolicy& policy) {
  if (const auto* map = std::get_if<context::CspDirectives>(&policy)) return *map;
  DirectiveMap out;
  for (const std::string& piece : split(std::get<std::string>(policy), ';')) {
    // Trimming takes off line breaks and tabs around a directive, since the split itself breaks
    // only at spaces. A piece of pure whitespace yields no tokens and is skipped.
    std::vector<std::string> tokens = split(trim(piece), ' ');
    if (tokens.empty()) continue;
    std::string name = std::move(tokens.front());
    tokens.erase(tokens.begin());
    entry(out, name) = std::move(tokens);
  }
  return out;
}

// Two directives come out as "script-src 'self'; style-src 'self'". A directive without sources is
// written as its bare name.
std::string serialise_policy(const DirectiveMap& map) {
  std::string out;
  for (const auto& [name, sources] : map) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& s : source_list(sources)) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

CspRewrite apply_csp(std::string html, const context::ContentSecurityPolicy& policy,
                     const context::CspModification& modification, std::span<const context::CspHash> hashes,
                     const NonceSource& next_nonce) {
  DirectiveMap map = directive_map(policy);
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  for (const context::CspHash& h : hashes) {
    (h.kind == context::CspHashKind::Script ? script_hashes : style_hashes).push_back(h.source);
  }
  // Both calls edit the same page text and map, so the policy is serialized only after them, when
  // all the nonces are known.
  extend_directive(map, "script-src", kScriptNoncePlaceholder, script_hashes, html, modification, next_nonce);
  extend_directive(map, "style-src", kStyleNoncePlaceholder, style_hashes, html, modification, next_nonce);
  return {std::move(html), serialise_policy(map)};
}

}  // namespace talvo::bridge
