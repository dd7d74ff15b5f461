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
} // namespace

WorkLanes::WorkLanes(const LaneLimits &limits)
    : m_maxQueries(limits.maxQueries)
{
    m_other.setMaxThreadCount(std::max(1, limits.otherWorkers));
    m_change.setMaxThreadCount(1);
    m_query.setMaxThreadCount(std::max(1, limits.queryWorkers));
}

void WorkLanes::waitForDone()
{
    for (QThreadPool *pool : {&m_other, &m_change, &m_query})
        pool->waitForDone();
}

QThreadPool &WorkLanes::pool(Lane lane)
{
    switch (lane) {
    case Lane::Change:
        return m_change;
    case Lane::Query:
        return m_query;
    case Lane::Other:
        break;
    }
    return m_other;
}

bool WorkLanes::start(Lane lane, std::function<void()> work)
{
    if (lane != Lane::Query) {
        pool(lane).start(std::move(work));
        return true;
    }
    // Only this thread adds queries, so the count cannot grow past the check.
    if (m_queries >= m_maxQueries)
        return false;
    m_query.start(
        [count = std::make_shared<QueryCount>(m_queries), work = std::move(work)] { work(); });
    return true;
}

void WorkLanes::clear()
{
    for (QThreadPool *pool : {&m_other, &m_change, &m_query})
        pool->clear();
}

bool WorkLanes::idle()
{
    return std::ranges::all_of(std::initializer_list<QThreadPool *>{&m_other, &m_change, &m_query},
                               [](QThreadPool *pool) { return pool->waitForDone(0); });
}
