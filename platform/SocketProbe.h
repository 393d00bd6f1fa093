// The kernel's probes of a TCP connection that a library opened for us and
// keeps to itself (the database client's socket to its server): TCP
// keepalive after a silence, and a limit on data or probes left
// unacknowledged, so that a peer whose machine died or whose cable was
// pulled fails the call that waits on it instead of leaving it in a poll
// without end, while a live peer's kernel answers the probes however busy
// the peer is.
#pragma once

#include <set>
#include <sys/types.h>

struct TSocketProbe {
    int IdleS = 0;           // probed after this much silence
    int IntervalS = 0;       // and then every this often
    int Count = 0;           // this many unanswered probes end it
    unsigned TimeoutMs = 0;  // data or probes unacknowledged this long end it
    bool Off() const { return TimeoutMs == 0; }
};

// The TCP sockets the process holds now, by inode.
std::set<ino_t> TcpSockets();
// Gives the probes to every TCP socket the process holds that is not in
// `before`: those a call made since opened. False, with errno, when one of
// them refused.
bool ProbeNewTcpSockets(const std::set<ino_t>& before, const TSocketProbe& probe);
