#pragma once

// A thread that must never wait (the window thread: while it waits, nothing
// is painted and no input is taken) marks itself. Every platform wait
// (waitForFlag, the AutoResetEvent waits, sleepFor, lockWithin) calls
// noteWait() before it waits: on a marked thread the call is logged as
// "Wait on the <name> thread: <what>" and counted, whether or not the wait
// would have blocked. The count is process-wide, for tests and the log.

#include <cstdint>

namespace sonavirex::platform {

// The calling thread from now on; name is a literal (kept, not copied).
void markNoWaitThread(const char* name);
// The calling thread may wait again (a window that is being torn down
// joins the threads it started).
void clearNoWaitThread();
// The calling thread's mark, or null.
const char* noWaitThreadName();

// Waits called on marked threads since the process started.
uint64_t noWaitViolations();

// Every platform wait calls this first; what names the wait.
void noteWait(const char* what);

} // namespace sonavirex::platform
