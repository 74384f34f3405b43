#include "platform/terminal/terminal_probe.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/pacer.h"
#include "platform/host/signals.h"
#include "platform/host/tty_write.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/tmux_passthrough.h"

namespace {

constexpr std::int64_t Ms = 1'000'000;

std::string Queries(const TerminalFacts& facts, int fd) {
  const char* term = facts.Term;
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) return {};  // the console can do none of it
  winsize size{};
  const bool pixels = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0;
  // A multiplexer takes an APC string for a window title (tmux's pane
  // title, GNU screen's), and GNU screen passes a DCS string's contents to
  // the terminal outside: inside them, no string is sent at all.
  const bool multiplexed = facts.InTmux || facts.InScreen;
  const std::string graphics =
      "\033_Gi=" + std::to_string(TerminalInput::KittyQueryId) + ",s=1,v=1,a=q,t=d,f=24;AAAA\033\\";
  std::string q;
  if (facts.PassingThrough == Multiplexer::Tmux) {
    // tmux answers for itself what is asked of it (its name, its kind); what
    // the pictures need is asked of the terminal outside, through the
    // pass-through, which answers last with its primary attributes: the
    // sentinel, which tmux's own would come before.
    q = "\033[>q";
    if (!pixels) q += "\033[14t\033[16t";
    q += "\033[>c";
    PassThrough(Multiplexer::Tmux, graphics + "\033[?2026$p\033[?2;1;0S\033[c", q);
    return q;
  }
  if (facts.PassingThrough == Multiplexer::Screen) {
    // GNU screen answers only what it knows of itself (its attributes): the
    // rest, its name and its cells' size too, is asked of the terminal
    // outside, which screen's window fills.
    std::string outside = graphics + "\033[>q";
    if (!pixels) outside += "\033[14t\033[16t";
    outside += "\033[?2026$p\033[?2;1;0S\033[c";
    PassThrough(Multiplexer::Screen, outside, q);
    return q;
  }
  if (!multiplexed) q = graphics;
  q += "\033[>q";
  if (!pixels) q += "\033[14t\033[16t";
  q += "\033[?2026$p";
  if (!multiplexed) q += "\033[?2;1;0S";  // the largest sixel image it draws
  // Whether it keeps a 24-bit colour: not asked where no colour is to be
  // drawn, which is then never written at all.
  if (!multiplexed && !facts.NoColour && facts.TerminfoColours != 0) q += "\033[48;2;1;2;3m\033P$qm\033\\\033[0m";
  q += "\033[>c";
  q += "\033[c";
  return q;
}

void AwaitReplies(TtySession& tty, TerminalInput& input, TypedKey& typed, bool passthrough) {
  const std::int64_t start = FramePacer::NowNs();
  // Through tmux, which has said it passes them on, the terminal outside is
  // sure to answer, but through one more program that may be slow to run:
  // up to a second, ended by its answer (a few milliseconds as a rule).
  std::int64_t deadline = start + (passthrough ? 1000 : 250) * Ms;
  bool replied = false;
  // A stop (Ctrl-Z) ends the wait too: in the background the terminal is
  // not ours to read, and what comes later is taken as it comes.
  while (TtySession::Active() && !input.Seen().Sentinel && !typed.Ready && !TerminalHungUp() &&
         TerminationSignal() == 0) {
    const std::int64_t now = FramePacer::NowNs();
    if (now >= deadline) break;
    pollfd p{tty.Fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>((deadline - now + Ms - 1) / Ms)) <= 0) continue;
    for (int b; TtySession::Active() && !typed.Ready && (b = tty.ReadByte(0)) >= 0;) {
      std::uint16_t key = 0;
      const TerminalInput::Result r = input.Feed(static_cast<std::uint8_t>(b), key);
      if (r == TerminalInput::Result::Key) typed = {true, key};
      // (tmux's own answers come at once; the terminal outside's take
      // their time through it, the whole wait.)
      if (input.Seen().Any && !replied && !passthrough) {
        replied = true;
        deadline = std::min(deadline, FramePacer::NowNs() + 100 * Ms);
      }
      if (input.Seen().Sentinel) break;
    }
  }
}

}  // namespace

TerminalFacts ReadEnvironment(const char* term, int fd) {
  TerminalFacts facts;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  facts.Utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  facts.Term = term;
  facts.ColorTerm = std::getenv("COLORTERM");
  const char* sty = std::getenv("STY");
  const char* tmux = std::getenv("TMUX");
  // (TERM=tmux* without TMUX: tmux outside a remote login.)
  facts.InTmux = (tmux != nullptr && *tmux != '\0') || std::strncmp(term, "tmux", 4) == 0;
  facts.InScreen = (sty != nullptr && *sty != '\0') || (std::strncmp(term, "screen", 6) == 0 && !facts.InTmux);
  ReadTerminfo(term, fd, facts.TerminfoDirect, facts.TerminfoColours);
  const char* noColour = std::getenv("NO_COLOR");
  facts.NoColour = noColour != nullptr && *noColour != '\0';
  return facts;
}

bool Probe(TtySession& tty, TerminalFacts& facts, bool foreground, Passthrough asked, TerminalInput& input,
           TypedKey& typed) {
  const bool screen = facts.InScreen && !facts.InTmux;
  if (screen && asked == Passthrough::Screen) facts.PassingThrough = Multiplexer::Screen;
  if (foreground && screen && asked == Passthrough::Auto) {
    // Inside GNU screen, first only the terminal outside's primary
    // attributes, through screen: a question every terminal takes. One that
    // says it is a VT220 or later (every terminal that draws pictures) is
    // asked the rest through screen too; the Linux console (a VT102), which
    // would show a graphics query as text, gets screen's own round.
    std::string first;
    PassThrough(Multiplexer::Screen, "\033[c", first);
    tty.Enter(first);
    AwaitReplies(tty, input, typed, false);
    if (typed.Ready || !TtySession::Active()) return true;
    // (No answer in time: screen's own round, and a late answer is taken as
    // it comes.)
    if (input.Seen().Sentinel && input.Seen().Level >= 62) facts.PassingThrough = Multiplexer::Screen;
    input.AwaitAnotherSentinel();
    const std::string queries = Queries(facts, tty.Fd());
    if (!tty.Write(queries.data(), queries.size())) return true;
    AwaitReplies(tty, input, typed, facts.PassingThrough.has_value());
    return true;
  }
  const std::string queries = foreground ? Queries(facts, tty.Fd()) : std::string();
  tty.Enter(queries);
  if (queries.empty()) return false;
  AwaitReplies(tty, input, typed, facts.PassingThrough.has_value());
  return true;
}

void DrainReplies(TtySession& tty, TerminalInput& input, const OwedAnswers& owed) {
  const auto owing = [&] {
    return (owed.Sentinel && !input.Seen().Sentinel) || input.StatusReports() < owed.Reports;
  };
  // Keys typed meanwhile, as their bytes, for the shell: given back once
  // the answers are in.
  constexpr std::size_t MaxKept = 256;
  char kept[MaxKept], current[MaxKept];
  std::size_t keptSize = 0, currentSize = 0;
  while (owing() && !TerminalHungUp()) {
    const std::int64_t left = owed.UntilNs - FramePacer::NowNs();
    if (left <= 0) break;
    pollfd p{tty.Fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left / Ms) + 1) <= 0) continue;
    for (int b; owing() && (b = tty.ReadByte(0)) >= 0;) {
      if (currentSize < MaxKept) current[currentSize++] = static_cast<char>(b);
      std::uint16_t key = 0;
      const TerminalInput::Result r = input.Feed(static_cast<std::uint8_t>(b), key);
      if (r == TerminalInput::Result::Key)
        for (std::size_t i = 0; i < currentSize && keptSize < MaxKept; ++i) kept[keptSize++] = current[i];
      if (r != TerminalInput::Result::Nothing || !input.Pending()) currentSize = 0;
    }
  }
  tty.GiveBack(kept, keptSize);
}
