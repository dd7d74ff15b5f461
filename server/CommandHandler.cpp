/*
 * Turns one client line into a request and finds the first command row whose group and command
 * match it. The row's work is packaged as a dispatch that runs later with a stop token. accept
 * parses the line and sets the network lamp at once, and it writes the split error early when
 * needed. run executes the row and writes one reply line. It writes nothing when the work is
 * dropped or when a row outside the listed groups fails.
 */
#include "CommandHandler.h"

#include "DeviceLink.h"
#include "Dropped.h"
#include "Lamps.h"
#include "Messages.h"
#include "StrictInt.h"

#include <algorithm>
#include <memory>

namespace {

// Groups whose failed rows are shown to the user and still answered; a failure in
// any other group ends the connection without a reply.
constexpr QByteArrayView GroupsAnsweredAfterFailure[] = {"SETUP"};

// A row that is not Exact matches every command that starts with its own. Because accept takes the
// first match, such a row shadows later rows that share its start.
bool matches(const CommandRow &row, const Request &request)
{
    if (request.field(0) != row.group)
        return false;
    const QByteArray command = request.field(1);
    return row.match == CommandRow::Exact ? command == row.command
                                          : command.startsWith(row.command);
}

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

// Bytes 0 to 32 are stripped from both ends, so " set;x \r" becomes "SET;X". A line made only of
// such bytes becomes empty, and accept answers it with the split error.
QByteArray NormalisedLine(const QByteArray &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && quint8(line[begin]) <= 32)
        ++begin;
    while (end > begin && quint8(line[end - 1]) <= 32)
        --end;
    QByteArray text = line.sliced(begin, end - begin);
    // Only a to z change: every other byte passes through as the client sent it.
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

CommandHandler::CommandHandler(Services &services, CommandRows rows,
                               std::chrono::milliseconds pause)
    : m_services(services)
    , m_rows(std::move(rows))
    , m_pause(pause)
{}

Dispatch CommandHandler::accept(const QByteArray &line, const LineWriter &writeLine) const
{
    const QByteArray text = NormalisedLine(line);
    // The request is shared so that the dispatch's work, which may run after accept returns, keeps
    // it alive.
    auto request = std::make_shared<Request>(Request{{}, std::nullopt, ReplyOk, m_services});
    if (!text.isEmpty())
        request->fields = text.split(';');
    // An oversized line is cut to MaxFields and still dispatched after the early error, so it can
    // get two reply lines. An empty line likewise goes on with no fields.
    if (request->fields.isEmpty() || request->fields.size() > Request::MaxFields) {
        writeLine(ReplySplitError);
        request->fields.resize(std::min<qsizetype>(request->fields.size(), Request::MaxFields));
    }

    // A field 3 that StrictToInt rejects leaves the number empty and sets the number error reply,
    // but the row is still looked up.
    if (!request->field(3).isEmpty()) {
        request->number = StrictToInt(QByteArrayView(request->field(3)));
        if (!request->number)
            request->reply = ReplyNumberError;
    }

    m_services.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Lime);
    m_services.lamps.BlinkNetworkLed(LampMode::Blink);

    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&](const CommandRow &r) { return matches(r, *request); });
    const CommandRow *row = found == m_rows.end() ? nullptr : &*found;
    // The work captures this and row, so the handler and its rows must outlive every dispatch it
    // returns.
    return {m_pause, row ? row->lane : Lane::Other,
            [this, request, row, writeLine](std::stop_token stop) {
                request->stop = std::move(stop);
                return run(*request, row, writeLine);
            }};
}

void CommandHandler::handleNow(const QByteArray &line, const LineWriter &writeLine) const
{
    // Runs the work at once with an empty stop token, then runs any message wait it returns.
    if (const WindowWait windowWait = accept(line, writeLine).run({}))
        windowWait();
}

WindowWait CommandHandler::run(Request &request, const CommandRow *row,
                               const LineWriter &writeLine) const
{
    if (row) {
        if (row->usesNumber && !request.number) {
            // Without a number the row would work with an undefined value: skip it.
            request.reply = ReplyNumberError;
        } else {
            try {
                row->run(request);
            } catch (const WorkDropped &) {
                // Its client is gone: nothing to answer and nothing to show.
                return {};
            } catch (...) {
                // Only a failed row in a listed group shows its failure text. It then answers with
                // whatever reply the row had set before it threw.
                const QByteArrayView group = request.field(0);
                if (std::ranges::find(GroupsAnsweredAfterFailure, group) ==
                    std::end(GroupsAnsweredAfterFailure))
                    return {};
                // The client is answered once the user has closed the box.
                return [&messages = m_services.messages, writeLine, reply = request.reply,
                        text = QStringLiteral("TCPExecute block setup = ") +
                               failureText(std::current_exception())] {
                    messages.ShowMessageBlocking(text);
                    writeLine(reply);
                };
            }
        }
    }
    // Reached when no row matched, when the number was missing, or after the row ran without
    // error.
    writeLine(request.reply);
    return {};
}
