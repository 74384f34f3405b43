// Output to the controlling terminal that never hangs the run: the
// terminal's descriptors are non-blocking, and a write waits for room only
// as long as nothing more urgent is pending.
#pragma once

#include <cstddef>

// Called by the text screen and the terminal view for everything they show.
// Writes all of data to fd, waiting (in steps of at most 50 ms) for room.
// Gives up, returning false, at once when stopNow (if given) says so or the
// terminal has hung up; and once a termination or break is pending, after
// half a second in which the terminal took nothing (a stalled link, a
// stopped emulator): then what could still be written is all there is.
bool WriteToTerminal(int fd, const char* data, std::size_t size, bool (*stopNow)() = nullptr);

// The same from a signal handler: async-signal-safe, and never waits more
// than patienceMs in all for a terminal that takes nothing.
void WriteToTerminalFromHandler(int fd, const char* data, std::size_t size, int patienceMs = 200);

// Called when a read, a write or an ioctl on the terminal reports that it
// went away (EIO, or end of file on a read): the run ends as for SIGHUP.
void NoteTerminalHangUp();
bool TerminalHungUp();
