#pragma once

#include "Dispatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

class DeviceLink;
class Lamps;
class Messages;
class SettingsPages;
class StatusTexts;

// The reply lines that several rows and the dispatcher share.
inline const QByteArray ReplyOk = "#Client data ok";
inline const QByteArray ReplySplitError = "!Error Client data";
inline const QByteArray ReplyNumberError = "!Error Client data (data4 / dxv)";

// Everything a command row may touch. All of it is safe to use from any thread.
struct Services
{
    DeviceLink &link;
    Lamps &lamps;
    StatusTexts &texts;
    Messages &messages;
    SettingsPages &pages;
    QString VersionText;
};

// An argument of a row that is not a number. Ends the row like any failure.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One client request while its row runs.
struct Request
{
    static constexpr int MaxFields = 12;

    // Field i of the upper-cased line, the empty text when the line has none.
    QByteArray field(int i) const { return i < fields.size() ? fields[i] : QByteArray(); }
    // Field i converted strictly to an integer; throws ConversionError.
    qint32 integer(int i) const;

    QList<QByteArray> fields;
    // Field 3 as an integer, when it is one.
    std::optional<qint32> number;
    QByteArray reply;
    Services &services;
    // Requested once the client's connection has been dropped by a stop.
    std::stop_token stop = {};
};

// One row of the dispatch: field 0 is compared with `group`, field 1 with
// `command` (exactly, or as a prefix). A row that uses the numeric field runs
// only when field 3 is a number. Its lane tells what it does with the serial
// port: nothing, a change (of a setting or of the selected device), a question
// to the device, or a settings read.
struct CommandRow
{
    enum Match { Exact, Prefix };

    QByteArrayView group;
    QByteArrayView command;
    Match match;
    bool usesNumber;
    std::function<void(Request &)> run;
    Lane lane = Lane::Change;
};

using CommandRows = std::vector<CommandRow>;
