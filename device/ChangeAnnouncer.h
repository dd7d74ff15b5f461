#pragma once

#include <QObject>
#include <atomic>

// A model that several threads change and one observer shows: `changed` comes
// once after a change, then not again until the observer has called `seen`, so
// however many changes a burst brings, the observer refreshes once.
class ChangeAnnouncer : public QObject
{
    Q_OBJECT
public:
    // The observer has taken the current state: the next change is announced again.
    void seen() { m_unseen = false; }

signals:
    void changed();

protected:
    // Called after each change, outside the model's lock.
    void announce()
    {
        if (!m_unseen.exchange(true))
            emit changed();
    }

private:
    std::atomic<bool> m_unseen = false;
};
