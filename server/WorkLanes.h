#pragma once

#include "Dispatch.h"

#include <QThreadPool>
#include <atomic>
#include <functional>

// How many workers each lane has and how much of it may wait.
struct LaneLimits
{
    // Requests that do not use the serial port.
    int otherWorkers = 24;
    // Probes, scans and settings reads: a few, so a scan need not wait for another
    // to end; the device does one job at a time, so more would only wait there.
    int queryWorkers = 4;
    // Probes, scans and settings reads admitted at once, running or waiting; a
    // further one is refused. Their clients may long have gone, and the work of
    // those that have must not pile up without end.
    int maxQueries = 16;
};

// The command server's workers, one pool per lane. Changes have a single worker,
// so they reach the device in the order they came, and never queue behind the
// probes, scans and settings reads, which have workers of their own.
class WorkLanes
{
public:
    explicit WorkLanes(const LaneLimits &limits);

    // Queues work on its lane; false, and nothing queued, when the lane is full.
    bool start(Lane lane, std::function<void()> work);
    // Drops the work that has not started.
    void clear();
    // No work runs or waits.
    bool idle();
    void waitForDone();

private:
    QThreadPool &pool(Lane lane);

    int m_maxQueries;
    // Queries queued and not yet ended or dropped; declared before the pools.
    std::atomic<int> m_queries = 0;
    QThreadPool m_other;
    QThreadPool m_change;
    QThreadPool m_query;
};
