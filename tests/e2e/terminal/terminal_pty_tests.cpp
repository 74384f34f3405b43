// brisken-intro's terminal view on a real pseudo-terminal: every way out
// restores the terminal, output that cannot be written never holds the run
// up, keys are taken whole, job control behaves as in a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "built_program.h"
#include "loopback_ssh.h"
#include "pty_run.h"
#include "fake_terminal.h"

namespace {

const std::string Intro = BuiltProgram("brisken-intro");
constexpr const char* Enter = "\033[?1049h";
constexpr const char* Leave = "\033[?1049l";

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The picture is up: the alternate screen, and a frame drawn on it.
void WaitForPicture(PtyRun& run) {
  ASSERT_TRUE(run.WaitFor(Enter, 5)) << run.Output();
  ASSERT_TRUE(run.WaitFor("\033[48;", 5, run.Output().find(Enter))) << run.Output();
}

// The terminal was left as it was found: the settings, and the last thing
// the picture wrote is the way back to the normal screen.
::testing::AssertionResult Restored(PtyRun& run) {
  // The way back is written last; the test's reader may not have it yet.
  const std::size_t lastEnter = run.Output().rfind(Enter);
  if (lastEnter != std::string::npos) run.WaitFor(Leave, 2, lastEnter);
  if (!SameSettings(run.Settings(), run.Original()))
    return ::testing::AssertionFailure() << "the settings were not put back";
  const std::string out = run.Output();
  const std::size_t enter = out.rfind(Enter), leave = out.rfind(Leave);
  if (enter == std::string::npos) return ::testing::AssertionFailure() << "no picture";
  if (leave == std::string::npos || leave < enter)
    return ::testing::AssertionFailure() << "still on the alternate screen";
  if (out.find("\033[?25h", enter) == std::string::npos || out.find("\033[?7h", enter) == std::string::npos)
    return ::testing::AssertionFailure() << "cursor or autowrap not given back";
  return ::testing::AssertionSuccess();
}

// Answers the start-up queries as a terminal without graphics does, so
// that the frames are paced by its answers (PtyRun answers those).
void AnswerAsATerminal(PtyRun& run) {
  ASSERT_TRUE(run.WaitFor("\033[c", 5)) << "no device attributes query";
  run.Type("\033[?62;22c");
}

// The run ends by itself, with 0, and leaves the terminal as it found it.
void ExpectEndsCleanly(PtyRun& run) {
  const int status = run.WaitExit(5);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Restored(run));
}

std::string SignalName(int s) { return std::string(sigabbrev_np(s) ? sigabbrev_np(s) : "RT") + "/" + std::to_string(s); }

// Ends a 160 x 50 half-block run of cells of 10 x 10 pixels with a key:
// the picture is then 66 output pixels wide from column 47 (a 1 : 2 cell
// would give 133 from column 13), the left banner's frame in its first
// columns and the right banner's in its last.
void ExpectBannerFramesOfA66PixelPicture(PtyRun& run) {
  run.Type("a");
  EXPECT_NE(run.WaitExit(5), -1);
  const std::string out = run.Output();
  const std::size_t from = out.find(Enter) + std::strlen(Enter), to = out.find(Leave, from);
  Screen screen(160, 50, true);
  screen.Feed(out.substr(from, to - from));
  const long frame = 0xC68AFF;  // (49, 34, 63)
  int first = 160, last = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 160; ++x)
      if (screen.Pixel(x, y) == frame) first = std::min(first, x), last = std::max(last, x);
  EXPECT_GE(first, 47);
  EXPECT_LE(first, 48);
  EXPECT_GE(last, 47 + 66 - 3);
  EXPECT_LE(last, 47 + 66);
}

TEST(TerminalPty, EverySignalThatEndsTheProcessRestoresTheTerminalAndKillsAsItWould) {
  const int signals[] = {SIGHUP,  SIGTERM, SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                         SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGSTKFLT,
                         SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
                         SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
  for (const int s : signals) {
    SCOPED_TRACE(SignalName(s));
    PtyRun run(Intro, {});
    WaitForPicture(run);
    run.Signal(s);
    const int status = run.WaitExit(5);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s) << "status " << status;
    EXPECT_TRUE(Restored(run));
    // Nothing of the picture after it is gone.
    const std::string out = run.Output();
    EXPECT_EQ(out.find("\033[48;", out.rfind(Leave)), std::string::npos);
  }
}

TEST(TerminalPty, SignalsIgnoredAtStartStayIgnoredAsUnderNohup) {
  PtyRun::Options options;
  options.IgnoredAtStart = {SIGHUP, SIGTERM, SIGUSR1};
  PtyRun run(Intro, options);
  WaitForPicture(run);
  for (const int s : {SIGHUP, SIGTERM, SIGUSR1}) run.Signal(s);
  Sleep(0.4);
  EXPECT_EQ(run.WaitExit(0), -1) << "ended by an ignored signal";
  run.Type("a");
  ExpectEndsCleanly(run);
}

TEST(TerminalPty, AHangUpWithoutSighupEndsTheRunAs129) {
  // The terminal goes away, and the session leader (a shell that ignores
  // SIGHUP) passes no SIGHUP on: every read and write now fails.
  PtyRun::Options options;
  options.LeaderIgnoresHangUp = true;
  PtyRun run(Intro, options);
  WaitForPicture(run);
  run.HangUp();
  const int status = run.WaitExit(5);
  ASSERT_NE(status, -1) << "runs on after the hang-up";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 129) << status;
}

TEST(TerminalPty, TerminationAndBreakEndTheRunWhileOutputIsBlocked) {
  struct Case {
    int Signal;
    bool DiesBySignal;
    int Code;
  };
  for (const Case c : {Case{SIGTERM, true, SIGTERM}, Case{SIGHUP, true, SIGHUP}, Case{SIGINT, false, 255}}) {
    SCOPED_TRACE(SignalName(c.Signal));
    // A large terminal, not read: its buffer fills within the first frames.
    PtyRun::Options options;
    options.Columns = 200;
    options.Rows = 60;
    options.Environment = {"COLORTERM=truecolor"};
    PtyRun run(Intro, options);
    ASSERT_TRUE(run.WaitFor(Enter, 5));
    run.Reading(false);
    Sleep(0.5);
    run.Signal(c.Signal);
    const int status = run.WaitExit(3);
    ASSERT_NE(status, -1) << "waits for the output to drain";
    if (c.DiesBySignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Code) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.Code) << status;
    }
    EXPECT_TRUE(SameSettings(run.Settings(), run.Original()));
  }
}

TEST(TerminalPty, CtrlZDuringABlockedWriteLeaksNothingAndTheReturnRedrawsWhole) {
  PtyRun::Options options;
  options.Columns = 200;
  options.Rows = 60;
  options.Environment = {"COLORTERM=truecolor"};
  PtyRun run(Intro, options);
  ASSERT_TRUE(run.WaitFor(Enter, 5));
  run.Reading(false);
  Sleep(0.5);
  run.Signal(SIGTSTP);
  run.Reading(true);
  ASSERT_TRUE(run.WaitState('T', 5)) << run.State();
  ASSERT_TRUE(run.WaitFor(Leave, 5));
  Sleep(0.3);
  EXPECT_TRUE(SameSettings(run.Settings(), run.Original())) << "stopped, the shell has the terminal as it was";
  const std::size_t stoppedAt = run.Output().rfind(Leave) + std::strlen(Leave);
  run.Foreground();
  ASSERT_TRUE(run.WaitFor(Enter, 5, stoppedAt));
  const std::string out = run.Output();
  // Between the way out and the way back in, nothing: the rest of the
  // interrupted frame was dropped, not written onto the normal screen.
  EXPECT_EQ(out.find(Enter, stoppedAt), stoppedAt) << out.substr(stoppedAt, 200);
  // Back in, every cell is drawn again: the far corner too.
  EXPECT_TRUE(run.WaitFor("\033[60;1H", 5, stoppedAt));
  run.Type("x");
  ExpectEndsCleanly(run);
}

TEST(TerminalPty, AResizeWhileStoppedIsLaidOutOnReturn) {
  PtyRun::Options options;
  options.Columns = 160;
  options.Rows = 50;
  PtyRun run(Intro, options);
  WaitForPicture(run);
  run.Signal(SIGTSTP);
  ASSERT_TRUE(run.WaitState('T', 5));
  // The shell has the terminal: the resize's SIGWINCH goes to it, not to
  // the stopped intro.
  run.Resize(60, 20);
  Sleep(0.1);
  const std::size_t stoppedAt = run.Output().size();
  run.Foreground();
  ASSERT_TRUE(run.WaitFor(Enter, 5, stoppedAt));
  ASSERT_TRUE(run.WaitFor("\033[20;1H", 5, stoppedAt)) << "not laid out for 60 x 20";
  Sleep(0.2);
  const std::string out = run.Output().substr(stoppedAt);
  EXPECT_EQ(out.find("\033[21;"), std::string::npos) << "rows beyond the new size";

  run.Type("x");
  EXPECT_NE(run.WaitExit(5), -1);
}

TEST(TerminalPty, InTheBackgroundTheIntroNeitherReadsNorStops) {
  PtyRun run(Intro, {});
  WaitForPicture(run);
  run.Signal(SIGTSTP);
  ASSERT_TRUE(run.WaitState('T', 5));
  run.Background();
  ASSERT_TRUE(run.WaitState('S', 5)) << run.State();
  // Type-ahead for the shell, a whole line: the intro in the background
  // leaves it alone (a read there would stop it with SIGTTIN).
  run.Type("x\n");
  Sleep(0.5);
  EXPECT_NE(run.State(), 'T') << "stopped by the terminal in the background";
  EXPECT_EQ(run.WaitExit(0), -1);
  const std::size_t before = run.Output().size();
  run.Foreground();
  // In the foreground again: the picture, and the key that was waiting ends it.
  EXPECT_TRUE(run.WaitFor(Enter, 5, before));
  ExpectEndsCleanly(run);
}

TEST(TerminalPty, AKeyThatArrivesInTwoPiecesIsTakenWhole) {
  struct Case {
    const char* First;
    const char* Rest;
  };
  for (const Case c : {Case{"\033", "[A"}, Case{"\033", "OP"}, Case{"\033[1;", "5A"},
                       Case{"\xC3", "\xA9"}, Case{"\xE2\x82", "\xAC"}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.First) + c.Rest));
    PtyRun run(Intro, {});
    WaitForPicture(run);
    run.Type(c.First);
    Sleep(0.02);  // as over a slow link
    run.Type(c.Rest);
    const int status = run.WaitExit(5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.UnreadInput(), "") << "left for the shell";
  }
}

// SIGTTIN and SIGTTOU stop a process as Ctrl-Z does: the terminal is given
// back first, and taken again on fg.
TEST(TerminalPty, TtinAndTtouStopLikeCtrlZ) {
  for (const int signal : {SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(SignalName(signal));
    PtyRun run(Intro, PtyRun::Options{});
    WaitForPicture(run);
    run.Signal(signal);
    ASSERT_TRUE(run.WaitState('T', 5)) << run.State();
    EXPECT_TRUE(Restored(run));
    const std::size_t stoppedAt = run.Output().rfind(Leave) + std::strlen(Leave);
    run.Foreground();
    ASSERT_TRUE(run.WaitFor(Enter, 5, stoppedAt));
    run.Type("x");
    ExpectEndsCleanly(run);
  }
}

// The queries at start-up and their answers: whatever the terminal does
// with them, no answer reaches the shell, comes as a key or ends the
// animation, and what is typed after the key that ends it is left for the
// shell exactly.
TEST(TerminalPty, TheTerminalsAnswersNeverLeak) {
  const std::string answers = "\033_Gi=31;OK\033\\\033P>|test-terminal(1.0)\033\\\033[?2026;2$y"
                              "\033P1$r0;48:2::1:2:3m\033\\\033[?62;4;22c";
  enum class Plays { Everything, Nothing, SplitAndLate };
  for (const Plays plays : {Plays::Everything, Plays::Nothing, Plays::SplitAndLate}) {
    SCOPED_TRACE(static_cast<int>(plays));
    PtyRun run(Intro, PtyRun::Options{});
    ASSERT_TRUE(run.WaitFor("\033[c", 5)) << "no device attributes query";
    if (plays == Plays::Everything) run.Type(answers);
    if (plays == Plays::SplitAndLate) {
      Sleep(0.4);  // past the wait for them
      for (std::size_t i = 0; i < answers.size(); i += 5) {
        run.Type(answers.substr(i, 5));
        Sleep(0.01);
      }
    }
    WaitForPicture(run);
    Sleep(0.3);
    EXPECT_EQ(run.State() == 0, false) << "ended before any key";
    run.Type("a");
    run.Type("after");
    const int status = run.WaitExit(5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Restored(run));
    EXPECT_EQ(run.UnreadInput(), "after");
  }
}

// A key that comes before the terminal's answers (typed ahead while the
// shell started the program, or in its first moments) ends the run, and the
// answers that follow it are still taken: in the same read, late, very
// late, and after the interrupt key. A key typed after them stays for the
// shell.
TEST(TerminalPty, AnswersAfterTheEndingKeyNeverReachTheShell) {
  const std::string answers = "\033_Gi=31;OK\033\\\033P>|test-terminal(1.0)\033\\\033[?62;4;22c";
  struct Case {
    const char* Key;
    double Late;  // seconds from the key to the answers; < 0: in one read with it
    int Code;
  };
  for (const Case c : {Case{"a", -1, 0}, Case{"a", 0.3, 0}, Case{"a", 2.0, 0}, Case{"\003", 0.3, 255}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.Key)) + " then answers at " + std::to_string(c.Late));
    PtyRun run(Intro, PtyRun::Options{});
    ASSERT_TRUE(run.WaitFor("\033[c", 5)) << "no device attributes query";
    if (c.Late < 0) {
      run.Type(c.Key + answers);
    } else {
      run.Type(c.Key);
      Sleep(c.Late);
      run.Type(answers);
    }
    Sleep(0.2);
    run.Type("after");
    const int status = run.WaitExit(5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.Code) << status;
    EXPECT_TRUE(Restored(run));
    EXPECT_EQ(run.UnreadInput(), "after");
  }
}

// An answer that comes late and in pieces, its ESC alone for longer than a
// key's pieces are waited for: still an answer, never the Esc key.
TEST(TerminalPty, ALateAnswerSplitAfterItsEscIsNoKey) {
  PtyRun run(Intro, PtyRun::Options{});
  ASSERT_TRUE(run.WaitFor("\033[c", 5)) << "no device attributes query";
  Sleep(0.4);  // past the start-up wait
  run.Type("\033");
  Sleep(0.2);
  run.Type("[?64;4;22c");
  Sleep(0.3);
  EXPECT_NE(run.State(), 0) << "ended: the answer's ESC was taken as a key";
  run.Type("a");
  ExpectEndsCleanly(run);
  EXPECT_EQ(run.UnreadInput(), "");
}

// Over a slow link (9,600 and 38,400 baud) the frames are sent only as the
// link carries them, so no queue builds up: the way back to the text screen
// reaches the terminal after at most the frame on its way when the key came
// (a second at 9,600 baud, a quarter at 38,400), where it once came after
// every frame queued before it, 16 s later.
TEST(TerminalPty, ASlowLinkGetsTheCreditsSoonAfterTheKey) {
  struct Case {
    int Baud;
    double Within;
  };
  for (const Case c : {Case{9600, 2.0}, Case{38400, 0.6}}) {
    const int baud = c.Baud;
    SCOPED_TRACE(std::to_string(baud) + " baud");
    PtyRun::Options options;
    options.Columns = 80;
    options.Rows = 24;
    options.BytesPerSecond = baud / 10;
    PtyRun run(Intro, options);
    ASSERT_NO_FATAL_FAILURE(AnswerAsATerminal(run));
    ASSERT_TRUE(run.WaitFor(Enter, 5));
    Sleep(5);  // the first whole picture is on its way, then frames as the link carries them
    const std::size_t before = run.Output().size();
    const auto key = std::chrono::steady_clock::now();
    run.Type("a");
    ASSERT_TRUE(run.WaitFor(Leave, 20, before));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - key).count();
    EXPECT_LT(took, c.Within) << "what was queued before the key came first";
    std::printf("%d baud: the way back %.2f s after the key\n", baud, took);
    ExpectEndsCleanly(run);
    EXPECT_EQ(run.UnreadInput(), "");
  }
}

// The graphics over 256 kbit/s, where a whole kitty frame is half a second
// of the link: a write holds about what the link carries in a moment,
// stopping between whole images, so the key waits behind one image or
// so, not behind the frame on its way.
TEST(TerminalPty, OverASlowLinkTheGraphicsKeepTheKeyWaitingLittle) {
  struct Case {
    const char* Name;
    std::string Answer;  // what the terminal says of itself
    const char* Format;
    const char* Image;  // what begins one of its images
  };
  for (const Case& c : {Case{"kitty", "\033_Gi=31;OK\033\\\033[?62;22c", "--format=kitty", "\033_Ga=T,"},
                        Case{"sixel", "\033[?62;4;22c", "--format=sixel", "\033P"}}) {
    SCOPED_TRACE(c.Name);
    PtyRun::Options options;
    options.Columns = 80;
    options.Rows = 24;
    options.XPixel = 640;
    options.YPixel = 384;
    options.BytesPerSecond = 32'000;
    options.Arguments = {"--terminal", c.Format};
    PtyRun run(Intro, options);
    ASSERT_TRUE(run.WaitFor("\033[c", 5));
    run.Type(c.Answer);
    ASSERT_TRUE(run.WaitFor(Enter, 5));
    Sleep(2);  // the first whole picture, then the frames as the link takes them
    const std::size_t settled = run.Output().size();
    Sleep(2);
    const std::size_t before = run.Output().size();
    // Each write ends with a status query: the most one held, once the
    // link's rate was known.
    std::size_t most = 0;
    {
      const std::string out = run.Output();
      for (std::size_t at = out.find("\033[5n", settled), next; at != std::string::npos && at < before; at = next) {
        next = out.find("\033[5n", at + 4);
        if (next != std::string::npos) most = std::max(most, next - at);
      }
    }
    // What the link takes in 10 ms is 320 bytes; a kitty tile of 64 x 64
    // pixels, or a run of sixel cells, is a few kilobytes at most. A whole
    // frame is 7-22 KB.
    EXPECT_LT(most, 6000u) << "writes of whole frames";
    // A stop with a frame half out, and a new size: nothing owed is left
    // for the shell, and the run goes on in pieces again.
    run.Signal(SIGTSTP);
    ASSERT_TRUE(run.WaitState('T', 5));
    Sleep(0.05);
    EXPECT_EQ(run.UnreadInput(), "");
    const std::size_t stopped = run.Output().size();
    run.Foreground();
    ASSERT_TRUE(run.WaitFor(Enter, 5, stopped));
    const std::size_t resized = run.Output().size();
    run.Resize(100, 30, 800, 480);
    Sleep(3);
    const std::size_t typed = run.Output().size();
    EXPECT_NE(run.Output().find(c.Image, resized), std::string::npos) << "no images after the new size";
    const auto key = std::chrono::steady_clock::now();
    run.Type("a");
    ASSERT_TRUE(run.WaitFor(Leave, 10, typed));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - key).count();
    EXPECT_LT(took, 0.25) << "a whole frame was on its way";
    std::printf("%s at 256 kbit/s: the way back %.3f s after the key\n", c.Name, took);
    ExpectEndsCleanly(run);
  }
}

// The same over a real SSH link (sshd on the loopback), the terminal on this
// side read at 9,600 baud: what ssh and sshd hold on the way is no queue the
// user waits out either.
TEST(TerminalPty, OverSshASlowLinkGetsTheCreditsSoonAfterTheKey) {
  LoopbackSsh ssh;
  ASSERT_TRUE(ssh.Up()) << ssh.Log();
  PtyRun::Options options;
  options.Columns = 80;
  options.Rows = 24;
  options.BytesPerSecond = 960;
  options.Arguments = ssh.Arguments("env LANG=C.UTF-8 COLORTERM=truecolor " + Intro + " --terminal");
  PtyRun run("/usr/bin/ssh", options);
  ASSERT_NO_FATAL_FAILURE(AnswerAsATerminal(run));
  ASSERT_TRUE(run.WaitFor(Enter, 10)) << ssh.Log();
  Sleep(5);
  const std::size_t before = run.Output().size();
  const auto key = std::chrono::steady_clock::now();
  run.Type("a");
  ASSERT_TRUE(run.WaitFor(Leave, 20, before));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - key).count();
  EXPECT_LT(took, 2.0) << "what was queued before the key came first";
  std::printf("over SSH at 9600 baud: the way back %.2f s after the key\n", took);
  ASSERT_TRUE(run.WaitFor("\r\n", 5, run.Output().find(Leave, before))) << "the credits";
  ExpectEndsCleanly(run);
}

// A terminal that answers every frame's status query: a stop at any moment
// takes the answers still owed before the shell has the terminal, so none
// of them reaches it.
TEST(TerminalPty, AStopLeavesNoAnswerForTheShell) {
  PtyRun::Options options;
  options.AnswerDelayMs = 30;  // a link with latency: an answer is nearly always owed
  PtyRun run(Intro, options);
  ASSERT_NO_FATAL_FAILURE(AnswerAsATerminal(run));
  WaitForPicture(run);
  for (int i = 0; i < 15; ++i) {
    Sleep(0.05 + 0.013 * i);  // at every phase of a frame
    run.Signal(SIGTSTP);
    ASSERT_TRUE(run.WaitState('T', 5)) << run.State();
    Sleep(0.05);
    EXPECT_EQ(run.UnreadInput(), "") << "stop " << i;
    const std::size_t stoppedAt = run.Output().size();
    run.Foreground();
    if (!run.WaitFor(Enter, 5, stoppedAt)) {
      const int status = run.WaitExit(1);
      const std::string after = run.Output().substr(stoppedAt);
      FAIL() << "stop " << i << ", state " << run.State() << ", status " << status << ", after the stop: "
             << ::testing::PrintToString(after.substr(0, 300));
    }
  }
  run.Type("x");
  ExpectEndsCleanly(run);
}

// A break just after the key that ends the run: the credits may still
// count it (a break while they are written exits 255), but the process is
// never killed by it.
TEST(TerminalPty, ABreakJustAfterTheEndingKeyNeverKills) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    PtyRun run(Intro, PtyRun::Options{});
    ASSERT_NO_FATAL_FAILURE(AnswerAsATerminal(run));
    WaitForPicture(run);
    run.Type("a");
    std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
    run.Signal(SIGINT);
    const int status = run.WaitExit(5);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255) << WEXITSTATUS(status);
    EXPECT_TRUE(Restored(run));
  }
}

// A terminal that says it has kitty graphics gets the picture as images,
// and every way out deletes them before it leaves the alternate screen.
TEST(TerminalPty, KittyImagesAreDeletedOnEveryWayOut) {
  const std::string kitty = "\033_Gi=31;OK\033\\\033[?62;c";
  constexpr const char* Image = "\033_Ga=T,";
  constexpr const char* Delete = "\033_Ga=d,d=A,q=2\033\\";
  enum class Way { Key, Term, Stop };
  for (const Way way : {Way::Key, Way::Term, Way::Stop}) {
    SCOPED_TRACE(static_cast<int>(way));
    PtyRun::Options options;
    options.XPixel = 800;
    options.YPixel = 600;
    PtyRun run(Intro, options);
    ASSERT_TRUE(run.WaitFor("\033[c", 5));
    run.Type(kitty);
    ASSERT_TRUE(run.WaitFor(Image, 5)) << "no image";
    Sleep(0.3);
    if (way == Way::Key) run.Type("a");
    if (way == Way::Term) run.Signal(SIGTERM);
    if (way == Way::Stop) {
      run.Signal(SIGTSTP);
      ASSERT_TRUE(run.WaitState('T', 5));
    }
    ASSERT_TRUE(run.WaitFor(Leave, 5, run.Output().rfind(Image)));
    const std::string out = run.Output();
    const std::size_t lastImage = out.rfind(Image), deleted = out.rfind(Delete), left = out.rfind(Leave);
    EXPECT_NE(deleted, std::string::npos);
    EXPECT_GT(deleted, lastImage);
    EXPECT_LT(deleted, left);
    if (way == Way::Stop) {
      run.Foreground();
      ASSERT_TRUE(run.WaitFor(Image, 5, left)) << "the picture sent again on return";
      run.Type("x");
    }
    run.WaitExit(5);
  }
}

// A terminal that tells no pixel size through the kernel (VTE) but answers
// CSI 16 t with its cell size: the same true 4:3 as when the kernel tells.
TEST(TerminalPty, TheCellSizeTheTerminalAnswersGivesTrueFourByThree) {
  PtyRun::Options options;
  options.Columns = 160;
  options.Rows = 50;
  options.Environment = {"COLORTERM=truecolor"};
  options.Arguments = {"--format=halves"};
  PtyRun run(Intro, options);
  ASSERT_TRUE(run.WaitFor("\033[16t", 5)) << "no cell size asked for";
  run.Type("\033[6;10;10t\033[?62;c");
  ASSERT_TRUE(run.WaitFor(Enter, 5));
  Sleep(0.5);
  ExpectBannerFramesOfA66PixelPicture(run);
}

// Sizes no picture fits, or that no terminal has: the run works and ends
// as any other (a one-column terminal once wrote before a buffer; 65,535
// cells each way ran out of memory; huge pixel sizes overflowed).
TEST(TerminalPty, DegenerateAndHugeSizesWork) {
  struct Case {
    unsigned short Columns, Rows, XPixel, YPixel;
  } cases[] = {{1, 24, 0, 0}, {1, 1, 0, 0}, {80, 1, 0, 0}, {65535, 65535, 0, 0}, {80, 24, 65535, 65535},
               {3, 2, 65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + ", " + std::to_string(c.XPixel) +
                 " x " + std::to_string(c.YPixel));
    PtyRun::Options options;
    options.Columns = c.Columns;
    options.Rows = c.Rows;
    options.XPixel = c.XPixel;
    options.YPixel = c.YPixel;
    PtyRun run(Intro, options);
    ASSERT_TRUE(run.WaitFor(Enter, 5));
    Sleep(0.3);
    run.Resize(1, 1);
    Sleep(0.2);
    run.Type("a");
    ExpectEndsCleanly(run);
  }
}

TEST(TerminalPty, ClosedStandardDescriptorsAreFilledWithDevNull) {
  PtyRun::Options options;
  options.ClosedAtStart = {0, 2};
  PtyRun run(Intro, options);
  WaitForPicture(run);
  for (const int fd : {0, 2}) {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(run.Pid()) + "/fd/" + std::to_string(fd);
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << fd;
    EXPECT_STREQ(target, "/dev/null") << fd;
  }
  run.Type("a");
  EXPECT_NE(run.WaitExit(5), -1);
}

TEST(TerminalPty, TheTerminalTypeAndCharacterSetChooseWhatIsDrawn) {
  struct Case {
    std::vector<std::string> Environment;
    int Exit;             // 1: refused
    const char* Present;  // in the output
    const char* Absent;
  };
  const Case cases[] = {
      {{"TERM"}, 1, "TERM", Enter},
      {{"TERM=dumb"}, 1, "TERM=dumb", Enter},
      {{"LANG=C"}, 0, "\033[48;5;", "\xE2\x96\x80"},                // spaces on colours
      {{"LANG=C.UTF-8"}, 0, "\xE2\x96", nullptr},                 // block elements
      {{"TERM=linux"}, 0, "\033[4", "\033[48;"},                     // 8 background colours
      {{"TERM=linux", "COLORTERM=truecolor"}, 0, "\033[48;2;", nullptr},
      // No colours in terminfo, or NO_COLOR: lit pixels as glyphs, no colour.
      {{"TERM=vt100"}, 0, "\xE2\x96", "\033[48;"},
      {{"NO_COLOR=1", "COLORTERM=truecolor"}, 0, "\xE2\x96", "\033[38;"},
      // In tmux or GNU screen no APC or DCS query, which they would take
      // for a title or pass on.
      {{"TMUX=/tmp/tmux-0/default,1,0", "TERM=tmux-256color"}, 0, "\033[c", "\033_G"},
      {{"TMUX=/tmp/tmux-0/default,1,0", "TERM=tmux-256color"}, 0, "\033[c", "\033P$q"},
      {{"TMUX", "TERM=tmux-256color"}, 0, "\033[c", "\033_G"},  // tmux across a remote login
      {{"STY=1.pts-0.host", "TERM=screen"}, 0, "\033[c", "\033_G"},
      {{"STY=1.pts-0.host", "TERM=screen"}, 0, "\033[c", "\033P$q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Environment));
    PtyRun::Options options;
    options.Environment = c.Environment;
    PtyRun run(Intro, options);
    if (c.Exit == 0) {
      ASSERT_TRUE(run.WaitFor(Enter, 5));
      Sleep(0.3);
      run.Type("a");
    }
    const int status = run.WaitExit(5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.Exit) << status;
    const std::string out = run.Output();
    EXPECT_NE(out.find(c.Present), std::string::npos) << out.substr(0, 300);
    if (c.Absent != nullptr) {
      EXPECT_EQ(out.find(c.Absent), std::string::npos);
    }
  }
}

// Told to pass through tmux (here tmux across a remote login, which TERM
// names): the graphics queries go out in tmux's pass-through, every ESC of
// theirs doubled, and no APC or DCS string reaches tmux itself.
TEST(TerminalPty, ThroughTmuxTheGraphicsQueriesGoOutside) {
  PtyRun::Options options;
  options.Environment = {"TMUX", "TERM=tmux-256color"};
  options.Arguments = {"--passthrough=tmux"};
  PtyRun run(Intro, options);
  ASSERT_NO_FATAL_FAILURE(AnswerAsATerminal(run));
  ASSERT_TRUE(run.WaitFor(Enter, 5));
  Sleep(0.3);
  run.Type("a");
  ExpectEndsCleanly(run);
  const std::string out = run.Output();
  EXPECT_NE(out.find("\033Ptmux;\033\033_Gi=31,"), std::string::npos) << "the graphics query, passed through";
  EXPECT_NE(out.find("\033\033[?2;1;0S"), std::string::npos) << "the largest sixel image, asked outside";
  for (std::size_t at = 0; (at = out.find('\033', at)) != std::string::npos; ++at) {
    if (out.compare(at, 7, "\033Ptmux;") == 0) continue;
    if (at + 1 < out.size() && out[at + 1] == '\033') {  // a doubled ESC: inside a pass-through
      ++at;
      continue;
    }
    ASSERT_TRUE(at + 1 >= out.size() || (out[at + 1] != '_' && out[at + 1] != 'P'))
        << "a string for tmux itself at " << at << ": " << ::testing::PrintToString(out.substr(at, 20));
  }
}

// Through tmux the terminal outside answers through one more program, which
// a loaded machine can make slow: its answers 0.6 s late still decide
// (kitty graphics here, passed through), where a terminal's own would have
// been given up after 0.25 s.
TEST(TerminalPty, ThroughTmuxALateAnswerOutsideStillDecides) {
  PtyRun::Options options;
  options.Environment = {"TMUX", "TERM=tmux-256color"};
  options.Arguments = {"--passthrough=tmux"};
  options.XPixel = 800;
  options.YPixel = 480;
  PtyRun run(Intro, options);
  ASSERT_TRUE(run.WaitFor("\033\033[c", 5));
  Sleep(0.6);
  run.Type("\033_Gi=31;OK\033\\\033[?62;22c");
  EXPECT_TRUE(run.WaitFor("\033\033_Ga=T", 5)) << "no kitty graphics through tmux";
  run.Type("a");
  ExpectEndsCleanly(run);
}

// Inside GNU screen the terminal outside is first asked its primary
// attributes alone, through screen. The Linux console (a VT102) gets no
// graphics query, which it would show as text, only screen's own round;
// kitty (a VT220) gets the graphics queries through screen, and its
// pictures go the same way.
TEST(TerminalPty, InsideScreenOnlyATerminalThatMayDrawPicturesIsAskedForThem) {
  struct Case {
    const char* Outside;  // the answer to the first question
    bool Pictures;
  };
  for (const Case& c : {Case{"\033[?6c", false}, Case{"\033[?62;22c", true}}) {
    SCOPED_TRACE(::testing::PrintToString(c.Outside));
    PtyRun::Options options;
    options.Environment = {"STY=1.pts-0.host", "TERM=screen"};
    options.XPixel = 800;
    options.YPixel = 480;
    PtyRun run(Intro, options);
    ASSERT_TRUE(run.WaitFor("\033P\033[c\033\\", 5)) << "the first question, through screen";
    EXPECT_EQ(run.Output().find("\033_G"), std::string::npos) << "a graphics query before the answer";
    run.Type(c.Outside);
    if (c.Pictures) {
      ASSERT_TRUE(run.WaitFor("\033P\033_Gi=31,", 5)) << "the graphics query, through screen";
      run.Type("\033_Gi=31;OK\033\\\033[?62;22c");
      ASSERT_TRUE(run.WaitFor("\033_Ga=T", 5)) << "no kitty graphics";
      const std::string out = run.Output();
      const std::size_t image = out.find("\033_Ga=T");
      EXPECT_GT(out.rfind("\033P", image), out.rfind("\033\\", image)) << "kitty graphics not through screen";
    } else {
      ASSERT_TRUE(run.WaitFor("\033[>c", 5)) << "screen's own round";
      run.Type("\033[?1;2c");  // screen's answer
      ASSERT_TRUE(run.WaitFor("\xE2\x96", 5)) << "cells";
    }
    Sleep(0.3);
    run.Type("a");
    ExpectEndsCleanly(run);
    const std::string out = run.Output();
    if (!c.Pictures) {
      EXPECT_EQ(out.find("\033_G"), std::string::npos);
      EXPECT_EQ(out.find("\033P\033["), out.find("\033P\033[c\033\\")) << "nothing more asked outside";
    }
  }
}

// Asked for (--passthrough=screen), the pictures go through GNU screen
// without that first question: the graphics queries go out at once.
TEST(TerminalPty, InsideScreenAskedToPassThroughTheGraphicsQueriesGoOutside) {
  PtyRun::Options options;
  options.Environment = {"STY=1.pts-0.host", "TERM=screen"};
  options.Arguments = {"--passthrough=screen"};
  PtyRun run(Intro, options);
  ASSERT_TRUE(run.WaitFor("\033P\033_Gi=31,", 5)) << "the graphics query, through screen";
  EXPECT_EQ(run.Output().find("\033P\033[c\033\\"), std::string::npos) << "the first question, asked";
  run.Type("\033[?62;22c");
  ASSERT_TRUE(run.WaitFor(Enter, 5));
  Sleep(0.3);
  run.Type("a");
  ExpectEndsCleanly(run);
}

TEST(TerminalPty, TheCellShapeTheTerminalReportsGivesTrueFourByThree) {
  // 160 x 50 cells of 10 x 10 pixels: the picture is 66 output pixels wide
  // from column 47 (a 1 : 2 cell would give 133 from column 13). The left
  // banner's frame lands in the picture's first columns.
  PtyRun::Options options;
  options.Columns = 160;
  options.Rows = 50;
  options.XPixel = 1600;
  options.YPixel = 500;
  options.Environment = {"COLORTERM=truecolor"};
  options.Arguments = {"--format=halves"};
  PtyRun run(Intro, options);
  ASSERT_TRUE(run.WaitFor(Enter, 5));
  Sleep(0.5);
  ExpectBannerFramesOfA66PixelPicture(run);
}

}  // namespace
