// What both programs say of a long option they do not take: the name most
// likely meant, and an option that takes no value given one.
#pragma once

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

// The table's name nearest to what was typed ("--fullscren"), within two
// edits (one for names of four letters or fewer); null if none is that near.
inline const char* NearestOption(std::string_view typed, const option* table) {
  if (typed.starts_with("--")) typed.remove_prefix(2);
  typed = typed.substr(0, typed.find('='));
  constexpr std::size_t Longest = 32;
  if (typed.empty() || typed.size() > Longest) return nullptr;
  const char* best = nullptr;
  std::size_t bestDistance = 3;
  for (const option* o = table; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (name.size() > Longest) continue;
    // Levenshtein distance, one row at a time.
    std::size_t row[Longest + 1];
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= typed.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    const std::size_t limit = name.size() <= 4 ? 1 : 2;
    if (row[name.size()] <= limit && row[name.size()] < bestDistance) {
      best = o->name;
      bestDistance = row[name.size()];
    }
  }
  return best;
}

// Whether typed is "--name=value" for an option of the table that takes no
// value.
inline bool GivenAValueItTakesNot(std::string_view typed, const option* table) {
  if (!typed.starts_with("--") || typed.find('=') == std::string_view::npos) return false;
  const std::string_view name = typed.substr(2, typed.find('=') - 2);
  for (const option* o = table; o->name != nullptr; ++o)
    if (o->has_arg == no_argument && name == o->name) return true;
  return false;
}
