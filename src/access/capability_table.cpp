/*
 * Answers whether a page may run a command, from tables fixed at construction. A check first looks
 * for a denial that applies to the page's origin, and a single one ends the matter. Otherwise it
 * collects the grants that fit both the origin and a label, and an empty collection leaves the
 * result refused. The table built for the shipped program holds no grants, so there every check
 * comes back refused.
 */
#include "access/capability_table.hpp"

#include <algorithm>

#include "support/wildcard.hpp"

namespace talvo::access {

namespace {

// A pattern that cannot be evaluated (an over-long page URL) counts as applying for a
// denial and as not applying for a grant: either way the command is refused.
bool context_applies(const ExecutionContext& ctx, const PageOrigin& origin, bool when_undecided) {
  if (ctx.kind == ExecutionContext::Kind::Local) return origin.is_local();
  if (origin.is_local()) return false;
  // A remote entry without a pattern can't be compared with the page, so it falls back to the
  // caller's choice, as an undecided match does.
  if (!ctx.url_pattern) return when_undecided;
  switch (ctx.url_pattern->match(origin.url)) {
    case support::PatternMatch::Yes: return true;
    case support::PatternMatch::No: return false;
    case support::PatternMatch::Undecided: return when_undecided;
  }
  return when_undecided;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return support::wildcard_match(p, label); });
}

}  // namespace

AccessCheck CapabilityTable::check(std::string_view command, std::string_view window_label,
                                   std::string_view webview_label, const PageOrigin& origin) const {
  AccessCheck result;
  bool denied = false;
  // Command names are matched whole and by exact case; wildcards serve only for labels.
  if (auto it = data_.denied.find(command); it != data_.denied.end()) {
    denied = std::any_of(it->second.begin(), it->second.end(),
                         [&](const ResolvedCommand& e) { return context_applies(e.context, origin, true); });
  }
  if (!denied) {
    if (auto it = data_.allowed.find(command); it != data_.allowed.end()) {
      std::vector<ResolvedCommand> kept;
      for (const auto& entry : it->second) {
        if (!context_applies(entry.context, origin, false)) continue;
        // One matching label of either kind is enough, and an entry with both lists empty grants
        // nothing.
        if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))
          kept.push_back(entry);
      }
      // Left unset when nothing was kept, because refused() tests for presence and an empty vector
      // would read as a grant.
      if (!kept.empty()) result.matched = std::move(kept);
    }
  }
  result.app_manifest = data_.app_manifest;
  return result;
}

PermissionCatalogue CapabilityTable::catalogue() const {
  return data_.catalogue;
}

CapabilityTableData shipped_capability_data() {
  CapabilityTableData data;
  data.catalogue = core_permission_catalogue();
  return data;
}

}  // namespace talvo::access
