// brisken-capture: runs the intro on the headless platform and records it.
#pragma once

// The whole tool; returns only on a bad option (2) or --help (0), otherwise
// the process ends with the intro's exit code.
int CaptureMain(int argc, char** argv);
