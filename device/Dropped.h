#pragma once

#include <chrono>
#include <stdexcept>
#include <stop_token>

// The request that some device work belongs to has been dropped: a stop closed its
// connection. The work ends at its next wait and the request ends without a reply.
// Not a port failure: nothing is shown for it.
class WorkDropped : public std::runtime_error
{
public:
    WorkDropped()
        : std::runtime_error("The request was dropped")
    {}
};

inline void ThrowIfDropped(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw WorkDropped();
}

// Sleeps for `time`, or less when the request is dropped meanwhile; then throws
// WorkDropped if it was.
void SleepUnlessDropped(std::chrono::milliseconds time, const std::stop_token &stop);
