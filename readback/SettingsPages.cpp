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
    QByteArray &target = page == DumpBufferLong ? m_long : m_short;
    const qsizetype n = std::min<qsizetype>(chunk.size(), PageSize);
    std::memcpy(target.data(), chunk.data(), static_cast<size_t>(n));
}
