#pragma once

#include "Messages.h"

#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>

// Records every message and returns at once, as if the user pressed OK, unless
// a test holds the blocking box open through `whileBlocking`.
class RecordingMessages : public Messages
{
public:
    struct Dialog
    {
        QString text;
        MessageKind kind;
    };

    void ShowMessageDlg(const QString &text, MessageKind kind) override
    {
        QMutexLocker lock(&m_mutex);
        m_dialogs.push_back({text, kind});
    }
    void ShowMessageBlocking(const QString &text) override
    {
        if (oneBoxAtATime && m_boxOpen.exchange(true))
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_boxes.push_back(text);
        }
        if (whileBlocking)
            whileBlocking();
        m_boxOpen = false;
    }

    // Runs inside each blocking box, on the thread that shows it. Set before use.
    std::function<void()> whileBlocking;
    // As the window's box: while one is open, a box asked for on another thread
    // is not shown and returns at once. Set before use.
    bool oneBoxAtATime = false;

    QList<Dialog> dialogs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_dialogs;
    }
    QStringList boxes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_boxes;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_dialogs.clear();
        m_boxes.clear();
    }
    // Forgets the boxes from index `first` on, as for a start that is tried again.
    void dropBoxesFrom(qsizetype first)
    {
        QMutexLocker lock(&m_mutex);
        m_boxes.resize(std::min(first, m_boxes.size()));
    }

private:
    mutable QMutex m_mutex;
    std::atomic<bool> m_boxOpen = false;
    QList<Dialog> m_dialogs;
    QStringList m_boxes;
};
