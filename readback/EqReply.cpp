#include "EqReply.h"

#include "ReplyCells.h"

#include <array>

namespace {

struct EqChannel
{
    char character;
    int page;
    int onFlag;
    int firstBand;     // unpacked offset of band 1
    int firstTypeBand; // band 1 of the channel whose type bytes this one reports
};

// Outputs 5 and 6 report each other's band types: each reads the type bytes of
// the other's bands.
constexpr EqChannel EqChannels[] = {
    {'1', 0, 628, 654, 654}, {'2', 0, 776, 802, 802}, {'3', 1, 49, 75, 75},
    {'4', 1, 197, 223, 223}, {'5', 1, 345, 371, 519}, {'6', 1, 493, 519, 371},
    {'7', 0, 132, 158, 158}, {'8', 0, 256, 282, 282}, {'9', 0, 380, 406, 406},
    {'0', 0, 504, 530, 530},
};

constexpr int BandCount = 9;
constexpr int BandSpan = 10;

// On flag, then the band's frequency, gain, type, slope and Q. Output 2's band 9
// lies past page 0's end and is read from page 1.
std::array<Cell, 6> bandCells(const EqChannel &channel, int band)
{
    const int E = channel.firstBand + BandSpan * (band - 1);
    const int type = channel.firstTypeBand + BandSpan * (band - 1) + 6;
    const int page = channel.page;
    return {b(page, channel.onFlag),  Continued(w(page, E)),     Continued(w(page, E + 4)),
            Continued(b(page, type)), Continued(b(page, E + 8)), Continued(b(page, E + 2))};
}

int bandNumber(QStringView band)
{
    for (int n = 1; n <= BandCount; ++n)
        if (IsCharacter(band, char('0' + n)))
            return n;
    return 0;
}

} // namespace

void EqReply(const SettingsPages &pages, QStringView channel, QStringView band, QString &reply)
{
    const int number = bandNumber(band);
    const EqChannel *entry = FindCharacter(EqChannels, channel);
    if (number == 0 || !entry)
        return;
    // The band comes first, as in the request.
    const QString prefix =
        QStringLiteral("CLIEN;EEQ") + band.toString() + channel.toString() + QLatin1Char(';');
    reply = ReadCells(pages, prefix, bandCells(*entry, number));
}
