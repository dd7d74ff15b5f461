/*
 * Builds byte frames from hex text and checks that frames written to the line are well formed.
 */
#include "Frames.h"

#include "FrameText.h"

#include <gtest/gtest.h>

QList<QByteArray> hexFrames(std::initializer_list<const char *> hex)
{
    QList<QByteArray> result;
    for (const char *frame : hex)
        result.push_back(QByteArray::fromHex(frame));
    return result;
}

bool isWellFormedFrame(QByteArrayView frame)
{
    // The expected start bytes are converted from FrameStart's hex text only once.
    static const QByteArray start = HexTextToBytes(QLatin1String(FrameStart));
    if (!frame.startsWith(start) || !frame.endsWith(EndOfFrame))
        return false;
    // Only the first and last byte are exempt, so the start bytes after the first are checked too.
    for (qsizetype i = 1; i < frame.size() - 1; ++i)
        if (quint8(frame[i]) >= 0x80)
            return false;
    return true;
}

void expectWellFormedFrames(const QList<QByteArray> &frames)
{
    for (const QByteArray &frame : frames)
        EXPECT_TRUE(isWellFormedFrame(frame)) << frame.toHex(' ').toStdString();
}
