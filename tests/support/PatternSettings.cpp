/*
 * Builds fixed settings pages from a stride pattern and lists the read-back lines expected for
 * them. PatternBytes fills one page, and PatternMemory puts two differently seeded pages into a
 * SettingsMemory. PatternLines returns the fixed lines, worked out apart from the reply builders,
 * so a test can compare what the builders produce for this memory with them. Changing a seed or a
 * page size leaves the table out of step with the pages.
 */
#include "PatternSettings.h"

QByteArray PatternBytes(qsizetype size, quint8 seed)
{
    QByteArray bytes(size, '\0');
    // Since 37 is odd, any 256 consecutive i give each byte value once, and neighbours differ by
    // 37 mod 256; with seed 5 the bytes run 5, 42, 79, 116, 153, and the fifth already carries bit
    // 7.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((37 * i + seed) & 0xFF);
    return bytes;
}

SettingsMemory PatternMemory()
{
    // The default constructor's zeroed pages are replaced whole below.
    SettingsMemory memory;
    // Sizes match the constructor's pages, so set() and packedPage see the same bounds as on a
    // default memory.
    memory.page0 = PatternBytes(UnpackedPage0Size, 5);
    // Seed 106 is 101 + 5, which gives the header's formula for page 1: its byte 0 is 106 where
    // page 0's is 5.
    memory.page1 = PatternBytes(UnpackedPage1Size, 106);
    return memory;
}

namespace {

// Lines for the pattern pages, worked out from the value tables apart from the
// builders. Inputs A to C repeat the long delay and report output 1's limiter;
// the sum reports the setup page's gains A to C; outputs 5 and 6 report each
// other's band types; output 2's band 9 and its short delay and limiter come
// from page 1.
const char *const Lines[] = {
    "CLIEN;SET11;13:87:33:107:53:47:",
    "CLIEN;SETN1;13:95:67:39:11:111:",
    "CLIEN;SETS1;87:41:13:113:85:57:",
    "CLIEN;GLD11;107:1.808E4:53:9343:2.476E4:73:147:221:",
    "CLIEN;GLD22;79:1.076E4:25:2275:1.281E4:27:229:47:",
    "CLIEN;GLD33;33:3.183E4:107:2.309E4:5745:127:73:147:",
    "CLIEN;GLD44;5:2.476E4:79:1.603E4:3.145E4:99:173:247:",
    "CLIEN;GLD55;105:1.744E4:51:8957:2.412E4:71:17:91:",
    "CLIEN;GLD66;77:1.037E4:23:1633:1.705E4:43:117:191:",
    "CLIEN;GLD77;59:5873:5:2.99E4:2.99E4:73:147:221:",
    "CLIEN;GLD88;39:733:113:2.476E4:2.476E4:73:147:221:",
    "CLIEN;GLD99;19:2.836E4:93:1.962E4:1.962E4:73:147:221:",
    "CLIEN;GLD00;127:2.322E4:73:1.448E4:1.448E4:1.436E4:605:1.962E4:",
    "CLIEN;XOV11;39:113:33:4203:53:9471:",
    "CLIEN;XOV22;121:67:115:2.528E4:7:3.029E4:",
    "CLIEN;XOV33;93:39:87:1.795E4:107:2.322E4:",
    "CLIEN;XOV44;65:11:59:1.089E4:79:1.59E4:",
    "CLIEN;XOV55;37:111:31:3817:51:8829:",
    "CLIEN;XOV66;9:83:3:2.926E4:23:1761:",
    "CLIEN;DEQ11;79:1.59E4:2.117E4:119:65:99:1.089E4:59:39:241:",
    "CLIEN;DEQ22;51:8829:1.384E4:91:37:71:3817:31:11:85:",
    "CLIEN;DEQ33;5:2.99E4:2147:45:119:25:2.464E4:113:93:167:",
    "CLIEN;DEQ44;105:2.258E4:2.785E4:17:91:125:1.757E4:85:65:11:",
    "CLIEN;DEQ55;77:1.551E4:2.052E4:117:63:97:1.024E4:57:37:111:",
    "CLIEN;DEQ66;49:8443:1.346E4:89:35:69:3175:29:9:211:",
    "CLIEN;DEQ77;31:3689:8957:71:17:51:3.145E4:11:119:65:",
    "CLIEN;DEQ88;11:3.132E4:3817:51:125:31:2.631E4:119:99:45:",
    "CLIEN;DEQ99;119:2.618E4:3.145E4:31:105:11:2.117E4:99:79:25:",
    "CLIEN;DEQ00;99:2.104E4:2.631E4:11:85:119:1.603E4:79:59:5:",
    "CLIEN;EEQ11;73:1.243E4:1.744E4:105:51:85:",
    "CLIEN;EEQ81;73:2.014E4:2.515E4:7:81:115:",
    "CLIEN;EEQ91;73:1.641E4:2.168E4:121:67:101:",
    "CLIEN;EEQ12;45:5359:1.037E4:77:23:57:",
    "CLIEN;EEQ82;45:1.281E4:1.808E4:107:53:87:",
    "CLIEN;EEQ92;45:4717:9729:75:21:55:",
    "CLIEN;EEQ13;127:2.618E4:3.145E4:31:105:11:",
    "CLIEN;EEQ83;127:1119:6387:61:7:41:",
    "CLIEN;EEQ93;127:3.042E4:2661:47:121:27:",
    "CLIEN;EEQ14;99:1.911E4:2.412E4:3:77:111:",
    "CLIEN;EEQ84;99:2.682E4:3.183E4:33:107:13:",
    "CLIEN;EEQ94;99:2.309E4:2.836E4:19:93:127:",
    "CLIEN;EEQ15;71:1.179E4:1.705E4:75:49:83:",
    "CLIEN;EEQ85;71:1.95E4:2.476E4:105:79:113:",
    "CLIEN;EEQ95;71:1.603E4:2.104E4:91:65:99:",
    "CLIEN;EEQ16;43:4717:9729:103:21:55:",
    "CLIEN;EEQ86;43:1.243E4:1.744E4:5:51:85:",
    "CLIEN;EEQ96;43:8957:1.397E4:119:37:71:",
    "CLIEN;EEQ17;25:219:5231:57:3:37:",
    "CLIEN;EEQ87;25:7929:1.294E4:87:33:67:",
    "CLIEN;EEQ97;25:4203:9471:73:19:53:",
    "CLIEN;EEQ18;5:2.785E4:91:37:111:17:",
    "CLIEN;EEQ88;5:2789:7801:67:13:47:",
    "CLIEN;EEQ98;5:3.183E4:4331:53:127:33:",
    "CLIEN;EEQ19;113:2.271E4:2.772E4:17:91:125:",
    "CLIEN;EEQ89;113:3.042E4:2661:47:121:27:",
    "CLIEN;EEQ99;113:2.669E4:3.196E4:33:107:13:",
    "CLIEN;EEQ10;93:1.757E4:2.258E4:125:71:105:",
    "CLIEN;EEQ80;93:2.528E4:3.029E4:27:101:7:",
    "CLIEN;EEQ90;93:2.155E4:2.682E4:13:87:121:",
};

} // namespace

// Copies the fixed lines in table order, so index k of the result is the k-th table line; each
// QByteArray holds the text up to its terminating zero, with no line end.
QList<QByteArray> PatternLines()
{
    QList<QByteArray> lines;
    for (const char *line : Lines)
        lines.push_back(line);
    return lines;
}
