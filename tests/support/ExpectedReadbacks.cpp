/*
 * Builds the expected read-back requests and replies by running the read-back reply builders on
 * given settings pages. The memory overload first packs the processor's two pages into
 * SettingsPages, then delegates to the pages overload.
 */
#include "ExpectedReadbacks.h"

#include "CrossoverReply.h"
#include "DynEqReply.h"
#include "EqReply.h"
#include "GainDelayReply.h"
#include "SettingsMemory.h"
#include "SettingsPages.h"
#include "SetupReplies.h"

namespace {

const QByteArray LineEnd = "\r\n";
// The tenth channel is written as '0'. The crossover requests use only the six outputs.
constexpr const char *Channels = "1234567890";
constexpr const char *Outputs = "123456";
constexpr const char *Bands = "123456789";

using ChannelBuilder = void (*)(const SettingsPages &, QStringView, QString &);

// For each character c, the request is "CLIEN;" plus the name plus c twice: GLD with '3' gives
// "CLIEN;GLD33\n". The reply is the builder's text with CRLF appended.
void addChannelReplies(QList<Readback> &readbacks, const SettingsPages &pages, const char *name,
                       const char *channels, ChannelBuilder builder)
{
    for (const char *c = channels; *c; ++c) {
        const QString channel(QLatin1Char{*c});
        QString reply;
        builder(pages, channel, reply);
        readbacks.push_back(
            {"CLIEN;" + QByteArray(name) + *c + *c + '\n', reply.toUtf8() + LineEnd});
    }
}

} // namespace

QByteArray ReadbackRequestOf(const QByteArray &replyLine)
{
    // The result keeps everything before the second semicolon, so "CLIEN;GLD33;…" becomes
    // "CLIEN;GLD33\n".
    return replyLine.first(replyLine.indexOf(';', replyLine.indexOf(';') + 1)) + '\n';
}

QList<Readback> ExpectedReadbacks(const SettingsPages &pages, int serialActivity)
{
    // Only the SET11 reply gets ";" and the activity flag before its line end.
    QList<Readback> readbacks{
        {"CLIEN;SET11\n",
         OutputConfigReply(pages).toUtf8() + ';' + QByteArray::number(serialActivity) + LineEnd},
        {"CLIEN;SETN1\n", OutputNamesReply(pages).toUtf8() + LineEnd},
        {"CLIEN;SETS1\n", OutputSourcesReply(pages).toUtf8() + LineEnd},
    };
    addChannelReplies(readbacks, pages, "GLD", Channels, GainDelayReply);
    addChannelReplies(readbacks, pages, "XOV", Outputs, CrossoverReply);
    addChannelReplies(readbacks, pages, "DEQ", Channels, DynEqReply);
    // EEQ requests put the band before the channel: band 2, channel 5 gives "CLIEN;EEQ25\n". The
    // 90 band entries bring the list to 3 + 10 + 6 + 10 + 90 = 119 readbacks.
    for (const char *band = Bands; *band; ++band)
        for (const char *c = Channels; *c; ++c) {
            QString reply;
            EqReply(pages, QString(QLatin1Char{*c}), QString(QLatin1Char{*band}), reply);
            readbacks.push_back(
                {"CLIEN;EEQ" + QByteArray(1, *band) + *c + '\n', reply.toUtf8() + LineEnd});
        }
    return readbacks;
}

QList<Readback> ExpectedReadbacks(const SettingsMemory &memory, quint8 id)
{
    SettingsPages pages;
    pages.store(SettingsPages::DumpBufferLong, memory.packedPage(0, id));
    pages.store(SettingsPages::DumpBufferShort, memory.packedPage(1, id));
    // The activity flag is 1 because a settings read means serial data was seen.
    return ExpectedReadbacks(pages, 1);
}
