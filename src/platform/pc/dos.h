// DOS services (interrupt 21h).
#pragma once

#include <cstdint>

// Function 4Ch: ends the process with the exit code. Called by ExitProgram,
// last of all; never returns.
[[noreturn]] void DosTerminate(std::uint8_t code);
