#pragma once

#include <QString>

// How a dialog presents its text.
enum class MessageKind { Warning, Error };

// What the program tells the user. The window's implementation shows message
// boxes on the UI thread; tests record the texts instead.
class Messages
{
public:
    virtual ~Messages() = default;

    // An asynchronous dialog with one OK button; returns at once.
    virtual void ShowMessageDlg(const QString &text, MessageKind kind) = 0;
    // A box with one OK button; returns when the user has closed it. Any thread.
    virtual void ShowMessageBlocking(const QString &text) = 0;
};
