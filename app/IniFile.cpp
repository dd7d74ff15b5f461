/*
 * Keeps an INI file as a list of lines, each split into its text and its line end, plus any
 * leading byte order mark, so that toBytes puts the loaded bytes back together unchanged. parse
 * classifies one line at a time whenever it is needed. Nothing is cached, so findKey and setValue
 * rescan every line and track the current section as they go. Reads and writes touch only a line's
 * text part. insertLine gives a previous last line without an end an LF before anything is added
 * after it.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QByteArrayView Bom = "\xEF\xBB\xBF";

enum class Kind { Other, Section, Key };

struct Parsed
{
    Kind kind = Kind::Other;
    QByteArray name;
    qsizetype valueStart = 0; // Key: index just past the '='
};

// The section test runs on trimmed text. A '[' line without ']' becomes Other, even if it contains
// '='. The '=' is searched in the untrimmed text so that valueStart indexes the stored line: "
// port = 40000" gives name "port", eq 7 and valueStart 8, so the value is " 40000" with its
// leading blank kept.
Parsed parse(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.indexOf(']');
        if (close < 0)
            return {};
        // Anything after ']' is ignored, so "[Net] x" is the section "Net".
        return {Kind::Section, trimmed.mid(1, close - 1).trimmed(), 0};
    }
    // Checked before looking for '=', so "; a=b" stays a comment and is not a key.
    if (trimmed.startsWith(';') || trimmed.startsWith('#'))
        return {};
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return {};
    const QByteArray key = text.left(eq).trimmed();
    if (key.isEmpty())
        return {};
    return {Kind::Key, key, eq + 1};
}

// Decodes the stored name bytes as UTF-8 and compares them without regard to case; parse has
// already trimmed the blanks.
bool sameName(const QByteArray &name, const QString &wanted)
{
    return QString::fromUtf8(name).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool isBlankOrComment(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#');
}

} // namespace

void IniFile::loadBytes(const QByteArray &bytes)
{
    // Cleared first so that a second load replaces the content instead of appending to it.
    m_bom.clear();
    m_lines.clear();
    QByteArrayView rest(bytes);
    if (rest.startsWith(Bom)) {
        m_bom = Bom.toByteArray();
        rest = rest.sliced(Bom.size());
    }
    // Empty input gives no lines at all. A final line without LF is kept with an empty end, so
    // saving adds no newline to it.
    while (!rest.isEmpty()) {
        const qsizetype lf = rest.indexOf('\n');
        if (lf < 0) {
            m_lines.push_back({rest.toByteArray(), {}});
            break;
        }
        // For "a=1\r\n": lf is 4 and textEnd is 3, so the text is "a=1" and the end is "\r\n". A
        // CR anywhere else stays in the text.
        const qsizetype textEnd = lf > 0 && rest[lf - 1] == '\r' ? lf - 1 : lf;
        m_lines.push_back({rest.first(textEnd).toByteArray(),
                           rest.sliced(textEnd, lf + 1 - textEnd).toByteArray()});
        rest = rest.sliced(lf + 1);
    }
}

bool IniFile::loadFile(const QString &path)
{
    // Cleared first, so a missing or unreadable file leaves empty content rather than whatever was
    // loaded before.
    loadBytes({});
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    loadBytes(bytes);
    return true;
}

QByteArray IniFile::toBytes() const
{
    QByteArray bytes = m_bom;
    for (const Line &line : m_lines)
        bytes += line.text + line.end;
    return bytes;
}

bool IniFile::saveFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    // On a short write, cancelWriting leaves the existing file untouched.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<qsizetype> IniFile::findKey(const QString &section, const QString &key) const
{
    // An empty section name matches the lines before the first header. After that, each header
    // resets inSection, so a section named twice matches at both places.
    bool inSection = section.isEmpty();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines[i].text);
        if (p.kind == Kind::Section)
            inSection = sameName(p.name, section);
        else if (p.kind == Kind::Key && inSection && sameName(p.name, key))
            return i;
    }
    return std::nullopt;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const auto at = findKey(section, key);
    if (!at)
        return std::nullopt;
    const QByteArray &text = m_lines[*at].text;
    // The line is parsed again to find valueStart; the value is everything from there to the end
    // of the text.
    return QString::fromUtf8(text.sliced(parse(text).valueStart));
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return false;

    if (const auto at = findKey(section, key)) {
        QByteArray &text = m_lines[*at].text;
        const qsizetype valueStart = parse(text).valueStart;
        // An unchanged value keeps its bytes, even ones that are not valid UTF-8.
        if (QString::fromUtf8(text.sliced(valueStart)) != value)
            text = text.left(valueStart) + value.toUtf8();
        return true;
    }

    const QByteArray line = key.toUtf8() + '=' + value.toUtf8();
    // After the section's last entry, so comments and blank lines that lead into
    // the next section stay with it.
    std::optional<qsizetype> lastEntry;
    // lastEntry takes any non-blank, non-comment line in the section, including the header itself
    // and lines without '='. A section with no keys therefore gets the new key right below its
    // header.
    bool inSection = section.isEmpty();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines[i].text);
        if (p.kind == Kind::Section)
            inSection = sameName(p.name, section);
        if (inSection && !isBlankOrComment(m_lines[i].text))
            lastEntry = i;
    }
    if (lastEntry) {
        insertLine(*lastEntry + 1, line);
    } else if (section.isEmpty()) {
        // Only reached for the unnamed section when nothing at all came before the first header.
        insertLine(0, line);
    } else {
        // A missing section is appended at the end of the file, followed by its key.
        insertLine(m_lines.size(), '[' + section.toUtf8() + ']');
        insertLine(m_lines.size(), line);
    }
    return true;
}

void IniFile::insertLine(qsizetype at, const QByteArray &text)
{
    // Without this, the new line would be joined onto a previous last line that had no line end.
    if (at > 0 && m_lines[at - 1].end.isEmpty())
        m_lines[at - 1].end = "\n";
    m_lines.insert(at, {text, "\n"});
}
