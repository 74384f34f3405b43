// Descriptors 0 to 2 as a program expects to find them.
#pragma once

// Called by main before anything opens a file: any of standard input,
// output and error that is closed gets /dev/null, so that no later
// connection (the X server's socket, the terminal) takes its number and
// receives what is meant for standard error.
void FillStandardDescriptors();
