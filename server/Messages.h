#pragma once

#include <QString>

enum class MsgDlgType { mtWarning = 0, mtError = 1 };

// What the program tells the user. The window's implementation shows message
// boxes on the UI thread; tests record the texts instead.
class Messages
{
public:
    virtual ~Messages() = default;

    // An asynchronous dialog with one OK button; returns at once.
    virtual void ShowMessageDlg(const QString &text, MsgDlgType kind) = 0;
    // A box with one OK button; returns when the user has closed it. Any thread.
    virtual void ShowMessageBlocking(const QString &text) = 0;
};
