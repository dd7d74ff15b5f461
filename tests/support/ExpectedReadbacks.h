#pragma once

#include <QByteArray>
#include <QList>

class SettingsMemory;
class SettingsPages;

// A read-back request line and the reply line a client must get for it.
struct Readback
{
    QByteArray request;
    QByteArray reply;
};

// The read-back request line that a reply line answers: its first two fields.
QByteArray ReadbackRequestOf(const QByteArray &replyLine);

// Every read-back request of every channel and band (SET11, SETN1, SETS1, GLD,
// XOV, DEQ, EEQ), each answered as the read-back builders answer it from these
// pages; "SET11" ends with the serial activity flag.
QList<Readback> ExpectedReadbacks(const SettingsPages &pages, int serialActivity);

// The same after a settings read of the processor with this id and memory: its two
// pages packed as the processor sends them, and serial data seen.
QList<Readback> ExpectedReadbacks(const SettingsMemory &memory, quint8 id);
