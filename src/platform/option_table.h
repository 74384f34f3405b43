// A program's long options as one table of rows: getopt_long's entries,
// the shell completions (tools/completions) and the test that holds
// --help and the manual pages to it are all made from the rows.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>

// What an option's value is, for a shell to offer.
enum class OptionValue {
  None,    // takes no value
  Words,   // one of Words()
  File,    // a file; Words(), if given, its extensions
  Folder,  // a folder
  Other,   // a number, a size: nothing to offer
};

struct OptionRow {
  const char* Name;  // without the dashes
  int Id;            // getopt_long's value for it
  OptionValue Value;
  const char* What;  // a few words, for the completions' descriptions
  // The values (or, for a file, the extensions without dots), separated by
  // spaces; null for none.
  std::string (*Words)() = nullptr;
};

// getopt_long's table of the rows, ended by its zero entry.
template <std::size_t N>
struct GetoptTable {
  option Entries[N + 1] = {};
  constexpr explicit GetoptTable(const OptionRow (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i)
      Entries[i] = {rows[i].Name, rows[i].Value == OptionValue::None ? no_argument : required_argument, nullptr,
                    rows[i].Id};
  }
};
