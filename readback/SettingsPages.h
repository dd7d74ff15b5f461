#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMutex>

// The two settings pages as the device last sent them. The receive event stores
// them; a reply builder reads all its values under one lock, so one reply never
// mixes two dumps.
class SettingsPages
{
public:
    static constexpr int PageSize = 32768;
    enum Page { DumpBufferLong, DumpBufferShort };

    SettingsPages();

    // Copies the chunk from offset 0; bytes beyond it keep what an earlier chunk
    // left there. A chunk longer than a page is cut to the page.
    void store(Page page, QByteArrayView chunk);

    // A settings read of both pages: between begin and end the pages stored are
    // kept aside, and end shows them together, so no reply pairs one read's page 0
    // with the page 1 of the read before. Reads may overlap: each end shows all
    // that has been stored so far.
    void beginSettingsRead();
    void endSettingsRead();

    // Calls reader(DumpBufferLong, DumpBufferShort) under the lock.
    template <class Reader> auto read(Reader &&reader) const
    {
        QMutexLocker lock(&m_mutex);
        return reader(std::as_const(m_long), std::as_const(m_short));
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_long;
    QByteArray m_short;
    int m_readsRunning = 0;
    QByteArray m_longAside;
    QByteArray m_shortAside;
};
