#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <initializer_list>

// Frames written as hex text, blanks ignored.
QList<QByteArray> hexFrames(std::initializer_list<const char *> hex);

// A frame as it may go on the line: F0 00 20 32 at the start, F7 once at the end,
// every byte between them below 80, so no data byte can look like a frame's edge.
bool isWellFormedFrame(QByteArrayView frame);
// Fails the running test for each frame that is not well formed, naming it.
void expectWellFormedFrames(const QList<QByteArray> &frames);
