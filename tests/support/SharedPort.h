#pragma once

#include <QString>
#include <functional>

class NetworkServers;
class RecordingMessages;

// Ports for servers that bind UDP and TCP on one number, where port 0 would give
// the two different numbers. The system picks a number for UDP; another program
// may still take it before the servers bind it, so a start that fails is tried
// again on a new number. The servers bind exclusively, so a test cannot hold a
// number for them until they take it.
namespace loopback {

// A number that UDP and TCP can both bind on every IPv4 interface right now.
quint16 sharedPortCandidate();

// Calls step(port) with new candidates until it returns true (the servers took
// that port) or the test has failed; returns the port, or 0 when every try failed.
quint16 startOnSharedPort(const std::function<bool(quint16 port)> &step);
// The same, and the message boxes of failed tries are dropped from `messages`,
// so the test sees only what its own start reported.
quint16 startOnSharedPort(RecordingMessages &messages,
                          const std::function<bool(quint16 port)> &step);

// Calls start(port), which asks `servers` to start on that port (itself or through
// the program), and waits until that start has been carried out; tried again like
// the above until both servers listen on the port.
quint16 startOnSharedPort(NetworkServers &servers, RecordingMessages &messages,
                          const std::function<void(quint16 port)> &start);
// Starts both servers on the address and a fresh port.
quint16 startOnSharedPort(NetworkServers &servers, const QString &address,
                          RecordingMessages &messages);

// True while a socket of this process listens on `port` (TCP) or is bound to it
// (UDP). Whether another program can bind the port says nothing about us: some
// other test may have taken it as soon as we let it go.
bool heldByThisProcess(quint16 port);

} // namespace loopback
