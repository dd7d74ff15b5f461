#include "QtMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

QtMessages::QtMessages(QObject *parent)
    : QObject(parent)
{}

void QtMessages::ShowMessageDlg(const QString &text, MessageKind kind)
{
    const auto icon = kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning;
    auto *box = new QMessageBox(icon, QStringLiteral("Sorvane"), text, QMessageBox::Ok);
    // Messages may quote what a client sent: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program, even with a dialog still open.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setModal(false);
    box->show();
}

void QtMessages::ShowMessageBlocking(const QString &text)
{
    if (QThread::currentThread() == thread()) {
        showBlockingOnUiThread(text);
        return;
    }
    // A client repeating a failing request must not tie every waiting thread up
    // behind boxes that nobody closes: while one waits for its box, others go on.
    if (m_threadWaiting.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "showBlockingOnUiThread", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, text));
    m_threadWaiting = false;
}

void QtMessages::showBlockingOnUiThread(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Sorvane"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
