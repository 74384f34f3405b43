// The intro's whole sequence, from mode 13h to the exit.
#pragma once

// Runs the intro and ends the process: exit code 0, or 255 after a break
// request. Needs a backend installed and nothing else.
[[noreturn]] void RunIntro();
