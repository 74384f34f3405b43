// For tests that start a program as a job in the background of a shell
// ($p) and interrupt it.
#pragma once

// Waits until the job takes SIGINT: a job in the background starts with
// it ignored, so a signal sent before the program's handler is in place
// would be lost.
constexpr const char* UntilItTakesInterrupts =
    "while [ $(( 0x$(awk '/^SigCgt/ { print $2 }' /proc/$p/status 2>/dev/null || echo 0) & 2 )) -eq 0 ]; do sleep 0.01; "
    "done";
