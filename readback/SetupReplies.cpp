#include "SetupReplies.h"

#include "ReplyCells.h"

namespace {

// The setup values lie at 94 + 2 x their parameter code; the delay link has no
// command of its own. The input sum type comes last although it lies first.
constexpr Cell OutputConfigCells[] = {b(0, 104), b(0, 106), b(0, 108),
                                      b(0, 110), b(0, 112), b(0, 98)};

// Output 1 lies on page 0, outputs 2 to 6 on page 1, 148 bytes apart.
constexpr Cell OutputNameCells[] = {b(0, 744), b(1, 17),  b(1, 165),
                                    b(1, 313), b(1, 461), b(1, 609)};

// Each source lies two bytes after its output's name setting.
constexpr Cell OutputSourceCells[] = {b(0, 746), b(1, 19),  b(1, 167),
                                      b(1, 315), b(1, 463), b(1, 611)};

} // namespace

QString OutputConfigReply(const SettingsPages &pages)
{
    return ReadCells(pages, QStringLiteral("CLIEN;SET11;"), OutputConfigCells);
}

QString OutputNamesReply(const SettingsPages &pages)
{
    return ReadCells(pages, QStringLiteral("CLIEN;SETN1;"), OutputNameCells);
}

QString OutputSourcesReply(const SettingsPages &pages)
{
    return ReadCells(pages, QStringLiteral("CLIEN;SETS1;"), OutputSourceCells);
}
