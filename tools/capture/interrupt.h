// SIGINT, SIGTERM and SIGHUP while a run records: noted, and every
// blocking call they land in (an open or a write of a FIFO nobody reads)
// gives up at once instead of going on waiting, so that the run ends by
// the signal whatever it was doing.
#pragma once

// From now on the three are caught, without restarting what they break.
void CatchInterrupts();
// The signal that came, or 0.
int InterruptSignal();
