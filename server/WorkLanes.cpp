#include "WorkLanes.h"

#include <algorithm>
#include <memory>

namespace {
// Counts one query for as long as its work lives: run, or dropped unrun. The
// pools go before the count, and with them every work they still hold.
class QueryCount
{
public:
    explicit QueryCount(std::atomic<int> &count)
        : m_count(count)
    {
        ++m_count;
    }
    ~QueryCount() { --m_count; }
    QueryCount(const QueryCount &) = delete;
    QueryCount &operator=(const QueryCount &) = delete;

private:
    std::atomic<int> &m_count;
};

bool isQuery(Lane lane)
{
    return lane == Lane::Probe || lane == Lane::Scan || lane == Lane::Read;
}
} // namespace

WorkLanes::WorkLanes(const LaneLimits &limits)
    : m_maxQueries(limits.maxQueries)
{
    // Every lane but the first uses the port: one worker each.
    m_lanes[int(Lane::Other)].setMaxThreadCount(std::max(1, limits.otherWorkers));
    for (int lane = int(Lane::Other) + 1; lane < LaneCount; ++lane)
        m_lanes[lane].setMaxThreadCount(1);
    m_window.setMaxThreadCount(std::max(1, limits.windowWaits));
}

bool WorkLanes::start(Lane lane, std::function<void()> work)
{
    QThreadPool &pool = m_lanes[int(lane)];
    if (!isQuery(lane)) {
        pool.start(std::move(work));
        return true;
    }
    // Only this thread adds queries, so the count cannot grow past the check.
    if (m_queries >= m_maxQueries)
        return false;
    pool.start(
        [count = std::make_shared<QueryCount>(m_queries), work = std::move(work)] { work(); });
    return true;
}

void WorkLanes::startWindowWait(std::function<void()> work)
{
    m_window.start(std::move(work));
}

void WorkLanes::clear()
{
    for (QThreadPool &pool : m_lanes)
        pool.clear();
    m_window.clear();
}

bool WorkLanes::idle()
{
    // The window last: work moves there from a lane before it ends, never back.
    return std::ranges::all_of(m_lanes, [](QThreadPool &pool) { return pool.waitForDone(0); }) &&
           m_window.waitForDone(0);
}

void WorkLanes::waitForDone()
{
    for (QThreadPool &pool : m_lanes)
        pool.waitForDone();
    m_window.waitForDone();
}
