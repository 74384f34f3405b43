// DOS services (interrupt 21h).
#pragma once

#include <cstdint>

// Function 4Ch: ends the process with the exit code.
[[noreturn]] void DosTerminate(std::uint8_t code);
