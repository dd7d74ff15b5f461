#pragma once

#include "Messages.h"

#include <QObject>
#include <atomic>

// Message boxes shown on the UI thread. A thread that asks for the blocking box
// waits until the user has closed it; only one thread waits at a time.
class QtMessages : public QObject, public Messages
{
    Q_OBJECT
public:
    explicit QtMessages(QObject *parent = nullptr);

    void ShowMessageDlg(const QString &text, MessageKind kind) override;
    void ShowMessageBlocking(const QString &text) override;

private:
    Q_INVOKABLE void showBlockingOnUiThread(const QString &text);

    std::atomic<bool> m_threadWaiting{false};
};
