/*
 * Holds four status texts behind one mutex; setText stores its text, then announces the change
 * once the lock has been released.
 */
#include "StatusTexts.h"

StatusTexts::StatusTexts()
    : m_texts{"?", "", "?", "RS232 port"}
{}

QByteArray StatusTexts::text(StatusText which) const
{
    QMutexLocker lock(&m_mutex);
    return m_texts[static_cast<int>(which)];
}

void StatusTexts::setText(StatusText which, const QByteArray &text)
{
    {
        QMutexLocker lock(&m_mutex);
        m_texts[static_cast<int>(which)] = text;
    }
    announce();
}
