#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <array>
#include <span>

class SettingsPages;

// Where one reply value lies: its page, the unpacked offset of its (low) byte and
// its shape. b: bits 0 to 6 of one byte. m: one byte with bit 7 from its carrier.
// w: a word, the low byte with bit 7 from its carrier plus 256 times the next
// byte as stored.
enum class Shape { b, m, w };

struct Cell
{
    int page;
    int offset;
    Shape shape;
};

constexpr Cell b(int page, int offset)
{
    return {page, offset, Shape::b};
}
constexpr Cell m(int page, int offset)
{
    return {page, offset, Shape::m};
}
constexpr Cell w(int page, int offset)
{
    return {page, offset, Shape::w};
}

// Page 1 continues page 0's unpacked settings: its offset x is page 0's 875 + x,
// so a block that runs on past page 0's last settings byte is read from page 1.
constexpr int Page1Continuation = 875;
constexpr int Page0SettingsEnd = 882;
constexpr Cell Continued(Cell cell)
{
    if (cell.page == 0 && cell.offset >= Page0SettingsEnd)
        return {1, cell.offset - Page1Continuation, cell.shape};
    return cell;
}

// A value of a channel block: its distance from the block's first value.
struct BlockValue
{
    int distance;
    Shape shape;
};

// The cells of a block's values, for a block that starts at `first` of `page`.
template <std::size_t N>
constexpr std::array<Cell, N> BlockCells(int page, int first, const BlockValue (&values)[N])
{
    std::array<Cell, N> cells{};
    for (std::size_t i = 0; i < N; ++i)
        cells[i] = {page, first + values[i].distance, values[i].shape};
    return cells;
}

// The reader's descriptor of a cell, with an empty label.
QString Descriptor(Cell cell);

// The prefix followed by the value text of each cell, in order. All values come
// from one state of the pages.
QString ReadCells(const SettingsPages &pages, QString prefix, std::span<const Cell> cells);

// Whether a channel or band argument is exactly this one character.
inline bool IsCharacter(QStringView text, char character)
{
    return text.size() == 1 && text[0] == QLatin1Char(character);
}

// The entry of a table whose `character` the argument is, or none.
template <class Entry, std::size_t N>
const Entry *FindCharacter(const Entry (&table)[N], QStringView text)
{
    for (const Entry &entry : table)
        if (IsCharacter(text, entry.character))
            return &entry;
    return nullptr;
}

// "CLIEN;" + the reply's name + the channel twice + ";".
QString ChannelPrefix(QLatin1StringView name, QStringView channel);
