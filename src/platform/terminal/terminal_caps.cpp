#include "platform/terminal/terminal_caps.h"

#include <cstring>

namespace {

bool Is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }
bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
bool EndsWith(const char* s, const char* suffix) {
  if (s == nullptr) return false;
  const std::size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// Terminals that draw the sextant block (U+1FB00) or the octant block
// (U+1CD00) themselves, in every font, by the name XTVERSION gives and the
// first version that did.
struct Drawer {
  const char* Name;
  int Major, Minor;
};
constexpr Drawer SextantDrawers[] = {{"kitty", 0, 20}, {"foot", 1, 6}, {"WezTerm", 0, 0}};
constexpr Drawer OctantDrawers[] = {{"foot", 1, 20}};

template <std::size_t N>
bool Draws(const Drawer (&drawers)[N], const char* version) {
  for (const Drawer& d : drawers) {
    const std::size_t n = std::strlen(d.Name);
    if (std::strncmp(version, d.Name, n) != 0) continue;
    // "kitty(0.26.5)", "foot(1.13.1)", "WezTerm 20230712-..."
    const char* v = version + n;
    if (*v != '(' && *v != ' ') continue;
    ++v;
    int major = 0, minor = 0;
    while (*v >= '0' && *v <= '9' && major < 100000) major = major * 10 + (*v++ - '0');
    if (*v == '.') ++v;
    while (*v >= '0' && *v <= '9' && minor < 100000) minor = minor * 10 + (*v++ - '0');
    if (major > d.Major || (major == d.Major && minor >= d.Minor)) return true;
  }
  return false;
}

bool DrawsSextants(const char* version) { return Draws(SextantDrawers, version); }
bool DrawsOctants(const char* version) { return Draws(OctantDrawers, version); }

}  // namespace

namespace {
// An option's value by name; an alias is taken but not listed.
template <typename T>
struct Named {
  const char* Name;
  T Value;
  bool Alias = false;
};

template <typename T, std::size_t N>
bool ParseNamed(const Named<T> (&rows)[N], const char* text, T& out) {
  for (const Named<T>& row : rows)
    if (Is(text, row.Name)) return out = row.Value, true;
  return false;
}

template <typename T, std::size_t N>
std::string Names(const Named<T> (&rows)[N], const char* separator) {
  std::string names;
  for (const Named<T>& row : rows)
    if (!row.Alias) names += (names.empty() ? "" : separator) + std::string(row.Name);
  return names;
}

// --colors' values; full is another name for 24bit.
constexpr Named<TerminalColours> ColourNameRows[] = {
    {"auto", TerminalColours::Auto},        {"24bit", TerminalColours::Direct}, {"full", TerminalColours::Direct, true},
    {"256", TerminalColours::Palette256}, {"16", TerminalColours::Console16}, {"none", TerminalColours::None}};
// --passthrough's.
constexpr Named<Passthrough> PassthroughRows[] = {
    {"auto", Passthrough::Auto}, {"none", Passthrough::None}, {"tmux", Passthrough::Tmux}, {"screen", Passthrough::Screen}};
}  // namespace

bool ParseTerminalColours(const char* text, TerminalColours& out) { return ParseNamed(ColourNameRows, text, out); }
std::string ColourNames(const char* separator) { return Names(ColourNameRows, separator); }
bool ParsePassthrough(const char* text, Passthrough& out) { return ParseNamed(PassthroughRows, text, out); }
std::string PassthroughNames(const char* separator) { return Names(PassthroughRows, separator); }

TerminalChoice ChooseTerminalOutput(const TerminalFacts& f, TerminalOutput asked, TerminalColours colours) {
  TerminalChoice c;
  const bool console = StartsWith(f.Term, "linux");
  const TerminalReplies& r = f.Replies;

  // 24-bit where the terminal is known to take it. COLORTERM is inherited
  // by whatever runs inside: GNU screen passes it on and cannot parse
  // 38;2/48;2, so there only terminfo or the terminal's own answer counts.
  const bool colorterm = Is(f.ColorTerm, "truecolor") || Is(f.ColorTerm, "24bit");
  // rxvt-unicode (kind 85) reads back no SGR but draws 24-bit colour
  // exactly from 9.30 on (version 95).
  const bool rxvt = r.Kind == 85 && r.KindVersion >= 95;
  // mlterm names itself only by its secondary attributes (kind 24), reads
  // back no SGR either, and draws 24-bit colour.
  const bool mlterm = r.Version[0] == '\0' && r.Kind == 24;
  const bool direct = (colorterm && !f.InScreen) || f.TerminfoDirect || EndsWith(f.Term, "-direct") ||
                      r.DirectColour || rxvt || mlterm;
  switch (colours) {
    case TerminalColours::Direct:
    case TerminalColours::Palette256:
    case TerminalColours::Console16:
    case TerminalColours::None: c.Colour = colours; break;
    case TerminalColours::Auto:
      // (GNU screen's own TERM says 8, but it passes 256 colours on.)
      c.Colour = direct                                                ? TerminalColours::Direct
                 : !console && (f.InScreen || f.TerminfoColours >= 256 ||
                                (f.TerminfoColours < 0 && std::strstr(f.Term ? f.Term : "", "256") != nullptr))
                     ? TerminalColours::Palette256
                     : TerminalColours::Console16;
      // NO_COLOR, or a terminal whose terminfo has no colours (vt100):
      // none at all.
      if (f.NoColour || f.TerminfoColours == 0) c.Colour = TerminalColours::None;
      break;
  }

  if (asked != TerminalOutput::Auto) {
    c.Output = asked;
  } else if (c.Colour == TerminalColours::None) {
    // Without colour, no pictures in colour either: cells of lit pixels.
    c.Output = !f.Utf8 ? TerminalOutput::Spaces : console ? TerminalOutput::Halves : TerminalOutput::Quadrants;
  } else if (r.Kitty) {
    c.Output = TerminalOutput::Kitty;
  } else if (r.Sixel) {
    c.Output = TerminalOutput::Sixel;
  } else if (!f.Utf8) {
    c.Output = TerminalOutput::Spaces;
  } else if (console) {
    c.Output = TerminalOutput::Halves;  // the console's font has half blocks, not quadrants
  } else if (DrawsOctants(r.Version)) {
    c.Output = TerminalOutput::Octants;
  } else if (DrawsSextants(r.Version)) {
    c.Output = TerminalOutput::Sextants;
  } else {
    c.Output = TerminalOutput::Quadrants;
  }
  c.GlyphsFromFont = !DrawsSextants(r.Version);
  // xterm names itself (XTVERSION, or its secondary attributes, kind 41);
  // foot by XTVERSION, mlterm only by its secondary attributes (kind 24).
  // Through tmux, the terminal outside is as tmux names it.
  const bool outside = f.PassingThrough == Multiplexer::Tmux;
  const char* name = outside ? f.Pane.Outer : r.Version;
  const bool xterm = std::strncmp(name, "XTerm(", 6) == 0 || (!outside && r.Version[0] == '\0' && r.Kind == 41);
  const bool foot = std::strncmp(name, "foot(", 5) == 0;
  if (xterm)
    c.SixelColours = SixelPercent::Scaled16;
  else if (foot || mlterm)
    c.SixelColours = SixelPercent::Truncated;
  c.SixelOverlay = xterm || foot;
  // mlterm keeps every image that a later one leaves partly in view, and
  // stops showing new ones once it holds a few hundred: there each frame is
  // drawn whole, its images covering all the ones before.
  c.SixelWhole = mlterm;
  if (r.SixelWidth > 0 && r.SixelHeight > 0) c.SixelWidth = r.SixelWidth, c.SixelHeight = r.SixelHeight;
  // Set or reset, it is known: 1 to 3; 4 is permanently reset, 0 unknown.
  c.SyncOutput = r.SyncOutput >= 1 && r.SyncOutput <= 3;
  return c;
}
