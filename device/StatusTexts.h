#pragma once

#include "ChangeAnnouncer.h"

#include <QByteArray>
#include <QMutex>
#include <array>

// The window's status texts, written by the link and the command server from any
// thread. They hold bytes as the client sent them, so a status reply echoes them
// unchanged; the window decodes them only for display.

enum class StatusText { lbPanel0, lbPanel1, lbPanel2, lbCOMPort };

class StatusTexts : public ChangeAnnouncer
{
    Q_OBJECT
public:
    StatusTexts();

    QByteArray text(StatusText which) const;
    void setText(StatusText which, const QByteArray &text);

private:
    mutable QMutex m_mutex;
    std::array<QByteArray, 4> m_texts;
};
