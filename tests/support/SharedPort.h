#pragma once

#include <QString>
#include <functional>

class NetworkServers;
class RecordingMessages;

// Ports for servers that bind UDP and TCP on one number, where port 0 would give
// the two different numbers. The system picks a number for UDP; another program
// may still take it before the servers bind it, so a start that fails is tried
// again on a new number.
namespace loopback {

// A number that UDP and TCP can both bind on every IPv4 interface right now.
quint16 sharedPortCandidate();

// Calls start(port) with new candidates until it returns true (the servers listen
// on that port); returns the port, or 0 when every try failed.
quint16 startOnSharedPort(const std::function<bool(quint16 port)> &start);

// Starts both servers on the address and a fresh port and waits until the start
// has been carried out. The message boxes of failed tries are dropped from
// `messages`, so the test sees only what its own start reported.
quint16 startOnSharedPort(NetworkServers &servers, const QString &address,
                          RecordingMessages &messages);

} // namespace loopback
