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

    // One settings read of both pages, for as long as it lives. The pages stored
    // meanwhile are kept aside and shown together when it ends, so no reply pairs
    // one read's page 0 with the page 1 of the read before. Reads must not
    // overlap: the command server runs them one at a time, in the order asked.
    //
    // A page that goes unanswered leaves what stood there: after a missing page 1
    // the read's page 0 shows beside the page 1 of an earlier read (the device
    // lamp turns red to tell); after a missing page 0, page 1 is not asked for and
    // both pages stay as they were. A chunk that arrives late, outside any read,
    // shows at once where its size puts it.
    class Read
    {
    public:
        explicit Read(SettingsPages &pages);
        ~Read();
        Read(const Read &) = delete;
        Read &operator=(const Read &) = delete;

        // The read was cut short: nothing it stored is shown.
        void discard() { m_discarded = true; }

    private:
        SettingsPages &m_pages;
        bool m_discarded = false;
    };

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
    bool m_reading = false;
    QByteArray m_longAside;
    QByteArray m_shortAside;
};
