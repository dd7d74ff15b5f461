#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or "<unreadable>" when it cannot be opened, so a comparison
// shows the difference.
QByteArray readFileBytes(const QString &path);
// Replaces the file's content; a failure fails the running test.
void writeFileBytes(const QString &path, const QByteArray &bytes);
