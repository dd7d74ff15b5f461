#include "SettingsPages.h"

#include <algorithm>
#include <cstring>

SettingsPages::SettingsPages()
    : m_long(PageSize, '\0')
    , m_short(PageSize, '\0')
{}

void SettingsPages::store(Page page, QByteArrayView chunk)
{
    QMutexLocker lock(&m_mutex);
    QByteArray &target = page == DumpBufferLong ? (m_readsRunning ? m_longAside : m_long)
                                                : (m_readsRunning ? m_shortAside : m_short);
    const qsizetype n = std::min<qsizetype>(chunk.size(), PageSize);
    std::memcpy(target.data(), chunk.data(), static_cast<size_t>(n));
}

void SettingsPages::beginSettingsRead()
{
    QMutexLocker lock(&m_mutex);
    if (m_readsRunning++ == 0) {
        m_longAside = m_long;
        m_shortAside = m_short;
    }
}

void SettingsPages::endSettingsRead()
{
    QMutexLocker lock(&m_mutex);
    if (m_readsRunning == 0)
        return;
    m_long = m_longAside;
    m_short = m_shortAside;
    if (--m_readsRunning == 0) {
        m_longAside.clear();
        m_shortAside.clear();
    }
}
