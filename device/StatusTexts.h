#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <array>
#include <atomic>

// The window's status texts, written by the link and the command server from any
// thread. They hold bytes as the client sent them, so a status reply echoes them
// unchanged; the window decodes them only for display.

enum class StatusText { lbPanel0, lbPanel1, lbPanel2, lbCOMPort };

class StatusTexts : public QObject
{
    Q_OBJECT
public:
    StatusTexts();

    QByteArray text(StatusText which) const;
    void setText(StatusText which, const QByteArray &text);

    // The observer has taken the current state: the next change is announced again.
    void seen() { m_unseen = false; }

signals:
    // Once after a change, then not again until `seen`: however many changes a
    // burst brings, the window repaints once.
    void changed();

private:
    void announce();

    mutable QMutex m_mutex;
    std::atomic<bool> m_unseen = false;
    std::array<QByteArray, 4> m_texts;
};
