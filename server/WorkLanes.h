#pragma once

#include "Dispatch.h"

#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>

// How many workers each lane has and how much of it may wait.
struct LaneLimits
{
    // Requests that do not use the serial port.
    int otherWorkers = 24;
    // Probes, scans and settings reads admitted at once, running or waiting; a
    // further one is refused. Their clients may long have gone, and the work of
    // those that have must not pile up without end.
    int maxQueries = 16;
    // Failed requests whose clients wait for the user to close a message box.
    int windowWaits = 4;
};

// The command server's workers, one pool per lane. Each lane that uses the port
// has a single worker: changes reach the device in the order they came, settings
// reads take turns in that order, a probe never waits for a scan to end, and a
// change waits behind at most one job of each other lane on the device thread.
// What waits for the window runs apart from them all.
class WorkLanes
{
public:
    explicit WorkLanes(const LaneLimits &limits);

    // Queues work on its lane; false, and nothing queued, when the lane is full.
    // IO thread only.
    bool start(Lane lane, std::function<void()> work);
    // Queues work that waits for the window; any thread.
    void startWindowWait(std::function<void()> work);
    // Drops the work that has not started.
    void clear();
    // No work runs or waits, on a lane or for the window.
    bool idle() const;
    void waitForDone();

private:
    static constexpr int LaneCount = int(Lane::Read) + 1;

    int m_maxQueries;
    // Work queued and not yet ended or dropped, and the queries among it; declared
    // before the pools. Lane work hands its window wait over before it ends, so
    // the first count never passes through 0 in between.
    std::atomic<int> m_unfinished = 0;
    std::atomic<int> m_queries = 0;
    std::array<QThreadPool, LaneCount> m_lanes;
    QThreadPool m_window;
};
