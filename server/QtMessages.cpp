/*
 * Shows messages as Qt message boxes titled with the application name: a modeless one that deletes
 * itself when closed, or a modal one whose caller waits until the user closes it, run on this
 * object's thread when called from another.
 */
#include "QtMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

QtMessages::QtMessages(QObject *parent)
    : QObject(parent)
{}

void QtMessages::ShowMessageDlg(const QString &text, MsgDlgType kind)
{
    // Only an error gets the critical icon; any other kind shows a warning.
    const auto icon = kind == MsgDlgType::mtError ? QMessageBox::Critical : QMessageBox::Warning;
    auto *box = new QMessageBox(icon, QStringLiteral("Sorvane"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void QtMessages::ShowMessageBlocking(const QString &text)
{
    // A blocking queued call to its own thread would wait for itself, so the box is shown
    // directly.
    if (QThread::currentThread() == thread()) {
        showBlockingOnUiThread(text);
        return;
    }
    QMetaObject::invokeMethod(this, "showBlockingOnUiThread", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, text));
}

void QtMessages::showBlockingOnUiThread(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Sorvane"), text, QMessageBox::Ok);
    box.exec();
}
