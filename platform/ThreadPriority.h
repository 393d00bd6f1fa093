// Scheduling priority of one thread, in place of a real-time process
// priority class: only the thread that serves the register line is raised,
// so the rest of the program and of the system keep their share.
#pragma once

// Raises the calling thread as far as the system allows: real-time
// round-robin scheduling at the highest priority this process may use, and
// where real-time is refused, the lowest nice value it may set. Never fails
// the caller: 0 when real-time scheduling was granted, else the errno of the
// refusal.
int RaiseThreadPriority();
