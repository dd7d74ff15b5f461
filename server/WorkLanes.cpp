#include "WorkLanes.h"

#include <algorithm>
#include <memory>

namespace {
// Work as a pool holds it: counted as unfinished, and a query also as a query,
// from being queued until it has run or has been dropped unrun. The pools go
// before the counts, and with them every work they still hold. The work itself
// goes first, so nothing of it is left once its counts are down.
class CountedWork
{
public:
    CountedWork(std::function<void()> work, std::atomic<int> &unfinished, std::atomic<int> *queries)
        : m_work(std::move(work))
        , m_unfinished(unfinished)
        , m_queries(queries)
    {
        ++m_unfinished;
        if (m_queries)
            ++*m_queries;
    }
    ~CountedWork()
    {
        m_work = nullptr;
        if (m_queries)
            --*m_queries;
        --m_unfinished;
    }
    CountedWork(const CountedWork &) = delete;
    CountedWork &operator=(const CountedWork &) = delete;

    void operator()() const { m_work(); }

private:
    std::function<void()> m_work;
    std::atomic<int> &m_unfinished;
    std::atomic<int> *m_queries;
};

std::function<void()> counted(std::function<void()> work, std::atomic<int> &unfinished,
                              std::atomic<int> *queries = nullptr)
{
    return
        [work = std::make_shared<CountedWork>(std::move(work), unfinished, queries)] { (*work)(); };
}

bool isQuery(Lane lane)
{
    return lane == Lane::Probe || lane == Lane::Scan || lane == Lane::Read;
}
} // namespace

WorkLanes::WorkLanes(const LaneLimits &limits)
    : m_maxQueries(limits.maxQueries)
{
    // A lane that uses the port has one worker, so its requests take turns.
    for (QThreadPool &pool : m_lanes)
        pool.setMaxThreadCount(1);
    m_lanes[int(Lane::Other)].setMaxThreadCount(std::max(1, limits.otherWorkers));
    m_window.setMaxThreadCount(std::max(1, limits.windowWaits));
}

bool WorkLanes::start(Lane lane, std::function<void()> work)
{
    QThreadPool &pool = m_lanes[int(lane)];
    if (!isQuery(lane)) {
        pool.start(counted(std::move(work), m_unfinished));
        return true;
    }
    // Only this thread adds queries, so the count cannot grow past the check.
    if (m_queries >= m_maxQueries)
        return false;
    pool.start(counted(std::move(work), m_unfinished, &m_queries));
    return true;
}

void WorkLanes::startWindowWait(std::function<void()> work)
{
    m_window.start(counted(std::move(work), m_unfinished));
}

void WorkLanes::clear()
{
    for (QThreadPool &pool : m_lanes)
        pool.clear();
    m_window.clear();
}

bool WorkLanes::idle() const
{
    return m_unfinished == 0;
}

void WorkLanes::waitForDone()
{
    for (QThreadPool &pool : m_lanes)
        pool.waitForDone();
    m_window.waitForDone();
}
