/*
 * Turns reply cells into the value reader's descriptor strings and reads a whole reply through
 * them. Descriptor maps a cell's unpacked offset into the raw dump layout. ReadCells builds every
 * descriptor before taking the pages' lock, then reads all values inside one read call and appends
 * each value text to the prefix in cell order.
 */
#include "ReplyCells.h"

#include "SettingsPages.h"
#include "ValueReader.h"
#include "ValueText.h"

#include <QStringList>

namespace {

// Within a dump, groups of seven data bytes follow five head bytes, each group
// ended by the carrier byte of their bit 7s.
constexpr int HeadBytes = 5;
constexpr int GroupData = 7;
constexpr int GroupBytes = 8;

// Offset 620 lies in group 88 at place 4, so its raw offset is 5 + 704 + 4 = 713; its carrier is
// at 716, and bit 4 holds its bit 7.
int rawOffset(int offset)
{
    return HeadBytes + GroupBytes * (offset / GroupData) + offset % GroupData;
}

int carrierOffset(int offset)
{
    return HeadBytes + GroupBytes * (offset / GroupData) + GroupData;
}

} // namespace

QString Descriptor(Cell cell)
{
    const int L = cell.offset;
    // The page field 0 selects the long page and any other number selects the short one. The
    // fourth field is always 0.
    QStringList fields{QString(), QString::number(cell.page), QString::number(rawOffset(L)),
                       QStringLiteral("0")};
    if (cell.shape != Shape::b)
        fields << QString::number(carrierOffset(L)) << QString::number(L % GroupData);
    if (cell.shape == Shape::w)
        fields << QString::number(rawOffset(L + 1)) << QStringLiteral("0");
    return fields.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString ReadCells(const SettingsPages &pages, QString prefix, std::span<const Cell> cells)
{
    QStringList descriptors;
    for (const Cell &cell : cells)
        descriptors << Descriptor(cell);
    return pages.read([&](const QByteArray &longPage, const QByteArray &shortPage) {
        const PageBytes bytes{longPage, shortPage};
        QString label;
        for (const QString &descriptor : descriptors)
            prefix += ValueText(ReadParamValue(descriptor, label, bytes));
        return prefix;
    });
}

QString ChannelPrefix(QLatin1StringView name, QStringView channel)
{
    const QString character = channel.toString();
    return QStringLiteral("CLIEN;") + name + character + character + QLatin1Char(';');
}
