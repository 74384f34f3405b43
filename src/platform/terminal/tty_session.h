// The controlling terminal as the terminal view holds it: opened once,
// taken for the picture (raw mode, the alternate screen) and given back on
// every way out, a stop, a fatal signal or the end, with the settings it
// had. The signal handlers live here, with the little plain state they may
// touch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TtySession {
 public:
  // What takes the terminal for the picture (the alternate screen, no
  // cursor, no wrap, cleared) and gives it back (synchronized output ended
  // too, in case a frame was cut short in it).
  static constexpr char EnterBytes[] = "\033[?1049h\033[?25l\033[?7l\033[0m\033[2J";
  static constexpr char LeaveBytes[] = "\033[?2026l\033[0m\033[?7h\033[?25h\033[?1049l";

  // Opens /dev/tty and keeps its settings; false and the reason if there
  // is none.
  bool Open(std::string& error);
  // Closes it again, before it was ever taken.
  void Close();
  int Fd() const { return fd_; }

  // From here until Release, a fatal signal gives the terminal back before
  // the process dies by it.
  void HandleFatalSignals();
  // While the picture is up: Ctrl-Z (and SIGTTIN, SIGTTOU) gives the
  // terminal back and stops; SIGCONT and SIGWINCH are noted for the frame
  // loop.
  void HandleStops();
  // The same signals as they were, once the picture is down.
  void DefaultStops();

  // Takes the terminal for the picture: raw mode, the alternate screen, no
  // cursor, no wrap. first, if not empty, goes out before, in the same
  // write (the start-up queries).
  void Enter(std::string_view first = {});
  // Gives it back: the goodbye, the normal screen, the settings found.
  // Keys typed ahead stay for the shell.
  void Leave();
  // The suspend key was read: gives the terminal back and stops the job,
  // as the key stops it outside the picture.
  void StopJob();
  // The suspend key has been read (ReadByte then returns -1 for it), and
  // the same, cleared.
  static bool SuspendAsked();
  static bool TakeSuspend();
  // Gives it back if not yet, and the fatal signals their defaults.
  void Release();
  // The picture has the terminal now (not after a stop).
  static bool Active();
  // What takes the picture off the terminal on the way out, before the
  // normal screen comes back; static bytes (a signal handler writes them).
  static void SetGoodbye(std::string_view bytes);

  // Status reports the terminal owes, for the stop handler to take before
  // it gives the terminal back.
  static void SetAwaitedAnswers(int count);

  // A stop and continue, or a resize, since the last call.
  static bool TakeResumed();
  // A stop and continue not yet taken.
  static bool Resuming();
  static bool TakeResized();
  // The terminal's foreground process group is ours.
  bool InForeground() const;
  // A frame is given up as soon as it cannot be finished in time: the
  // picture was given back (Ctrl-Z), or the run is to end.
  static bool FrameMustStop();

  // One byte, waiting up to waitMs for it; -1 if none came. Never blocks
  // longer.
  int ReadByte(int waitMs) const;
  // Puts bytes read back into the terminal's input, for whatever reads it
  // next (TIOCSTI); where the system refuses it, they are lost.
  void GiveBack(const char* bytes, std::size_t size) const;
  // Writes all of it, giving up when FrameMustStop says; false if given up.
  bool Write(const char* data, std::size_t size) const;

 private:
  int fd_ = -1;
};
