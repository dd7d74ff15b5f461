/*
 * Keeps both page copies under one mutex. While a Read is alive, store writes into aside copies
 * that are seeded from the shown pages. The Read's destructor then either shows those copies or
 * drops them.
 */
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
    QByteArray &target = page == DumpBufferLong ? (m_reading ? m_longAside : m_long)
                                                : (m_reading ? m_shortAside : m_short);
    const qsizetype n = std::min<qsizetype>(chunk.size(), PageSize);
    std::memcpy(target.data(), chunk.data(), static_cast<size_t>(n));
}

SettingsPages::Read::Read(SettingsPages &pages)
    : m_pages(pages)
{
    QMutexLocker lock(&m_pages.m_mutex);
    m_pages.m_reading = true;
    m_pages.m_longAside = m_pages.m_long;
    m_pages.m_shortAside = m_pages.m_short;
}

SettingsPages::Read::~Read()
{
    QMutexLocker lock(&m_pages.m_mutex);
    m_pages.m_reading = false;
    // The aside copies are emptied on both paths. A discarded read therefore leaves the shown
    // pages untouched and still frees its copies.
    QByteArray longPage = std::exchange(m_pages.m_longAside, {});
    QByteArray shortPage = std::exchange(m_pages.m_shortAside, {});
    if (m_discarded)
        return;
    m_pages.m_long = std::move(longPage);
    m_pages.m_short = std::move(shortPage);
}
