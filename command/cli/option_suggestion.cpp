/*
 * Picks the nearest known name by edit distance, and falls back to a unique prefix when nothing is
 * near enough. The distance pass runs first, so a close typo wins over a prefix match.
 */
#include "command/cli/option_suggestion.h"

#include <algorithm>

namespace nerilune_command {

namespace {

// Levenshtein distance, with a swap of two neighbouring letters counting as
// one edit ("--szie").
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; row and column
  // 0 are pure insertions and deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string ClosestOptionName(const std::string& typed, const std::vector<std::string>& names) {
  std::string best;
  size_t best_distance = 0;
  for (const std::string& name : names) {
    const size_t distance = EditDistance(typed, name);
    // Strictly less, so on a tie the name listed first stays.
    if (best.empty() || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  const size_t allowed = typed.size() <= 4 ? 1 : 2;
  if (!best.empty() && best_distance <= allowed) return best;
  // A prefix of exactly one name ("--thr" for --threads).
  std::string prefixed;
  for (const std::string& name : names) {
    if (typed.empty() || name.compare(0, typed.size(), typed) != 0) continue;
    // A second match makes the prefix ambiguous, so none is suggested.
    if (!prefixed.empty()) return "";
    prefixed = name;
  }
  return prefixed;
}

}  // namespace nerilune_command
