// Writes the shell completions of both programs, made from their option
// tables, so that they cannot drift from what the programs take:
//   make-completions DIR
// writes DIR/bash/NAME, DIR/zsh/_NAME and DIR/fish/NAME.fish for each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "platform/intro_options.h"

namespace {

// Pairs a command name with its option rows, the input that Bash, Zsh and Fish each turn into one
// script. Rows only views the table, so the table must outlive the Program.
struct Program {
  const char* Name;
  std::span<const OptionRow> Rows;
};

// Splits on runs of white space, so "gif  webp" gives two entries and an empty string gives none.
// The File cases rely on the latter: no extensions means that any file is offered.
std::vector<std::string> Split(const std::string& words) {
  std::vector<std::string> out;
  std::istringstream in(words);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// For a Words option the result is the list of values to offer; for a File option it is the list
// of extensions. A row without a Words function gives an empty string.
std::string WordsOf(const OptionRow& row) { return row.Words != nullptr ? row.Words() : std::string(); }

// Text inside single quotes, for a shell that ends them with '.
std::string SingleQuoted(const std::string& text) {
  std::string out = "'";
  // A shell cannot escape a quote inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Bash(const Program& p) {
  std::string function = "_";
  // The hyphens of the command name become underscores in the shell function's name: make-icon
  // would give _make_icon.
  for (const char* c = p.Name; *c != '\0'; ++c) function += *c == '-' ? '_' : *c;
  std::string options;
  // An option that takes a value is listed with a trailing "=", which the script's last test looks
  // for.
  for (const OptionRow& row : p.Rows)
    options += (options.empty() ? "--" : " --") + std::string(row.Name) + (row.Value == OptionValue::None ? "" : "=");
  std::ostringstream s;
  // The script first settles which option the cursor's value belongs to. Split by bash,
  // "--name=gi" arrives as three words, so prev is taken from two words back. Unsplit, prev
  // becomes --name, cur becomes gi, and prefix keeps "--name=" so that compgen -P can put it back
  // before each candidate. In that branch cur must be assigned last, because prev and prefix are
  // cut from its old value.
  s << "# bash completion for " << p.Name << ", made from its option table\n"
    << function << "() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix=\n"
    << "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
    << "  # --name=value: bash splits the word at '=' where COMP_WORDBREAKS has it.\n"
    << "  if [[ $cur == = ]]; then\n"
    << "    cur=\n"
    << "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
    << "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
    << "  elif [[ $cur == --*=* ]]; then\n"
    << "    prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
    << "  fi\n"
    << "  case $prev in\n";
  for (const OptionRow& row : p.Rows) {
    const std::string name = std::string("--") + row.Name;
    switch (row.Value) {
      // No case branch is written: after an option without a value the script falls through to the
      // list of options.
      case OptionValue::None: break;
      case OptionValue::Words:
        s << "    " << name << ") mapfile -t COMPREPLY < <(compgen -P \"$prefix\" -W " << SingleQuoted(WordsOf(row))
          << " -- \"$cur\"); return ;;\n";
        break;
      case OptionValue::File: {
        s << "    " << name << ")\n      compopt -o filenames\n";
        const std::vector<std::string> extensions = Split(WordsOf(row));
        if (extensions.empty()) {
          s << "      mapfile -t COMPREPLY < <(compgen -P \"$prefix\" -f -- \"$cur\"); return ;;\n";
        } else {
          // Folders are offered beside the matching files, so that the user can descend into them.
          // The "!" in each -X pattern inverts the filter: names without that extension are
          // dropped.
          s << "      mapfile -t COMPREPLY < <(compgen -P \"$prefix\" -d -- \"$cur\"";
          for (const std::string& e : extensions) s << "; compgen -P \"$prefix\" -f -X '!*." << e << "' -- \"$cur\"";
          s << "); return ;;\n";
        }
        break;
      }
      case OptionValue::Folder:
        s << "    " << name << ") compopt -o filenames; mapfile -t COMPREPLY < <(compgen -P \"$prefix\" -d -- \"$cur\"); "
          << "return ;;\n";
        break;
      // The early return offers nothing, where falling through would wrongly suggest option names
      // as the value.
      case OptionValue::Other: s << "    " << name << ") return ;;  # a value of its own\n"; break;
    }
  }
  // Reached when prev is no option with a value. If the one candidate left ends in "=", nospace
  // keeps the cursor against it, ready for the value.
  s << "  esac\n"
    << "  mapfile -t COMPREPLY < <(compgen -W " << SingleQuoted(options) << " -- \"$cur\")\n"
    << "  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace\n"
    << "}\n"
    << "complete -F " << function << " " << p.Name << "\n";
  return s.str();
}

std::string Zsh(const Program& p) {
  std::ostringstream s;
  s << "#compdef " << p.Name << "\n"
    << "# zsh completion for " << p.Name << ", made from its option table\n"
    << "_arguments -S";
  // Each row becomes one _arguments specification: the option, its description in brackets and, if
  // it takes a value, a message and an action after colons.
  for (const OptionRow& row : p.Rows) {
    std::string argument = std::string("--") + row.Name;
    const std::string what = std::string("[") + row.What + "]";
    switch (row.Value) {
      case OptionValue::None: argument += what; break;
      case OptionValue::Words: argument += "=" + what + ":value:(" + WordsOf(row) + ")"; break;
      case OptionValue::File: {
        const std::vector<std::string> extensions = Split(WordsOf(row));
        argument += "=" + what + ":file:_files";
        if (!extensions.empty()) {
          std::string glob;
          // Extensions gif and webp are joined as gif|webp, giving the glob *.(gif|webp).
          for (const std::string& e : extensions) glob += (glob.empty() ? "" : "|") + e;
          argument += " -g \"*.(" + glob + ")\"";
        }
        break;
      }
      case OptionValue::Folder: argument += "=" + what + ":folder:_files -/"; break;
      // The action is a single space: a value is required, but there are no matches to offer.
      case OptionValue::Other: argument += "=" + what + ":value: "; break;
    }
    // The continuation goes before each argument rather than after it, so the last one leaves no
    // dangling backslash.
    s << " \\\n  " << SingleQuoted(argument);
  }
  s << "\n";
  return s.str();
}

std::string Fish(const Program& p) {
  std::ostringstream s;
  const std::string c = std::string("complete -c ") + p.Name;
  // The bare -f turns file names off for the whole command; a File option without extensions turns
  // them on again with -F.
  s << "# fish completion for " << p.Name << ", made from its option table\n"
    << c << " -f\n";
  for (const OptionRow& row : p.Rows) {
    s << c << " -l " << row.Name;
    switch (row.Value) {
      case OptionValue::None: break;
      case OptionValue::Words: s << " -x -a " << SingleQuoted(WordsOf(row)); break;
      case OptionValue::File: {
        const std::vector<std::string> extensions = Split(WordsOf(row));
        if (extensions.empty()) {
          s << " -r -F";
        } else {
          // Folders, and the files of those extensions (any case).
          std::string alternatives;
          for (const std::string& e : extensions) alternatives += (alternatives.empty() ? "" : "|") + e;
          // The pipeline strips a leading "--name=" from the current token, asks fish for paths,
          // cuts the description after each tab, then keeps what ends in "/" or a listed
          // extension. The backslash before the final $ stops fish from expanding it inside double
          // quotes.
          s << " -x -a '(__fish_complete_path (commandline -ct | string replace -r -- \"^--[^=]*=\" \"\")"
            << " | string replace -r -- \"\\t.*\" \"\" | string match -r -- \"(?i)^.*(?:/|\\.(?:" << alternatives
            << "))\\$\")'";
        }
        break;
      }
      case OptionValue::Folder: s << " -x -a '(__fish_complete_directories)'"; break;
      case OptionValue::Other: s << " -x"; break;
    }
    // Fish's quotes take \' for a quote.
    std::string what;
    for (const char* t = row.What; *t != '\0'; ++t) what += *t == '\'' ? std::string("\\'") : std::string(1, *t);
    s << " -d '" << what << "'\n";
  }
  return s.str();
}

// Writes to a neighbouring .tmp file and renames it over the target, so a failed write leaves an
// existing script as it was. Staying in the same folder keeps the rename within one file system.
bool Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    // Flushing here brings out write errors while they can still be returned; the block's end then
    // closes the file before the rename.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-completions DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const Program programs[] = {{"brisken-intro", intro_options::IntroOptions},
                               {"brisken-capture", capture_options::CaptureOptions}};
  // The first failure ends the run with 1, leaving the scripts already written in place; wrong
  // usage gives 2.
  for (const Program& p : programs) {
    const std::string name = p.Name;
    if (!Write(dir / "bash" / name, Bash(p)) || !Write(dir / "zsh" / ("_" + name), Zsh(p)) ||
        !Write(dir / "fish" / (name + ".fish"), Fish(p))) {
      std::fprintf(stderr, "make-completions: cannot write in %s\n", argv[1]);
      return 1;
    }
  }
  return 0;
}
