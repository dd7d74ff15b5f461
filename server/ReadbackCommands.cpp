/*
 * Answers the CLIEN rows from the stored settings pages: each handler writes Request::reply, and
 * the channel and band rows take their channel, and band, from the last characters of field 1. All
 * run on the Other lane.
 */
#include "ReadbackCommands.h"

#include "CrossoverReply.h"
#include "DeviceLink.h"
#include "DynEqReply.h"
#include "EqReply.h"
#include "GainDelayReply.h"
#include "SetupReplies.h"
#include "StatusTexts.h"

#include <QThread>

namespace {

// Sleeps the worker thread after each band reply, in milliseconds.
constexpr unsigned long PauseAfterBandMs = 1;

using ChannelBuilder = void (*)(const SettingsPages &, QStringView, QString &);

// Character i from the end of field 1; the prefix rows guarantee three.
QString characterFromEnd(const Request &r, int i)
{
    // i counts from the end: for EEQ12, i 0 gives "2" and i 1 gives "1".
    const QByteArray command = r.field(1);
    return QString::fromLatin1(command.sliced(command.size() - 1 - i, 1));
}

void outputConfig(Request &r)
{
    const Services &s = r.services;
    // The reply joins the output configuration text and the serial activity count with ";", and
    // asking for it also sets panel 2 to the connected text.
    r.reply = OutputConfigReply(s.pages).toUtf8() + ';' +
              QByteArray::number(s.link.SerialActivity.load());
    s.texts.setText(StatusText::lbPanel2, "CLIENT CONNECTED");
}

void outputNames(Request &r)
{
    r.reply = OutputNamesReply(r.services.pages).toUtf8();
}

void outputSources(Request &r)
{
    r.reply = OutputSourcesReply(r.services.pages).toUtf8();
}

// A builder replaces the reply only for the channels it serves.
template <ChannelBuilder Builder> void channelReply(Request &r)
{
    // The builder edits the reply as it stands, so for a channel it does not serve the previous
    // reply is kept.
    QString reply = QString::fromUtf8(r.reply);
    Builder(r.services.pages, characterFromEnd(r, 0), reply);
    r.reply = reply.toUtf8();
}

void bandReply(Request &r)
{
    QString reply = QString::fromUtf8(r.reply);
    // The last character of field 1 is passed first, then the one before it.
    EqReply(r.services.pages, characterFromEnd(r, 0), characterFromEnd(r, 1), reply);
    r.reply = reply.toUtf8();
    QThread::msleep(PauseAfterBandMs);
}

} // namespace

CommandRows ReadbackRows()
{
    return {
        {"CLIEN", "SET11", CommandRow::Exact, false, outputConfig, Lane::Other},
        {"CLIEN", "SETN1", CommandRow::Exact, false, outputNames, Lane::Other},
        {"CLIEN", "SETS1", CommandRow::Exact, false, outputSources, Lane::Other},
        {"CLIEN", "GLD", CommandRow::Prefix, false, channelReply<GainDelayReply>, Lane::Other},
        {"CLIEN", "XOV", CommandRow::Prefix, false, channelReply<CrossoverReply>, Lane::Other},
        {"CLIEN", "DEQ", CommandRow::Prefix, false, channelReply<DynEqReply>, Lane::Other},
        {"CLIEN", "EEQ", CommandRow::Prefix, false, bandReply, Lane::Other},
    };
}
