/*
 * Passes the arguments to CaptureMain, whose result becomes the exit status.
 */
#include "capture/capture.h"

int main(int argc, char** argv) { return CaptureMain(argc, argv); }
