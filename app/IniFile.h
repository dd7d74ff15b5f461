#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A small INI reader/writer that writes back what it read: lines it was not asked
// to change (comments, blank lines, unknown sections and keys, their order and
// their line ends) come out byte for byte.
//
// Rules where INI files differ:
// - Text is UTF-8; a leading byte order mark is kept.
// - A line ends at LF; a CR just before it is part of the line end. Lines keep
//   their own ends; lines added by setValue end with LF.
// - "[name]" starts a section. A line whose first non-blank character is ';' or
//   '#' is a comment. Any other line with '=' is key=value; lines before the first
//   section belong to the section named "".
// - Section and key names are matched without regard to letter case and to the
//   blanks around them. The value is everything after the first '=', untouched,
//   so a stored text reads back exactly as written.
// - The first occurrence of a key counts; a section named twice is one section.
class IniFile
{
public:
    // Replaces the content by the given file bytes.
    void loadBytes(const QByteArray &bytes);
    // Reads the whole file. A file that does not exist gives an empty content and
    // counts as success; false when the file exists but cannot be read.
    bool loadFile(const QString &path);

    QByteArray toBytes() const;
    // Replaces the file atomically: on failure the previous file stays whole.
    bool saveFile(const QString &path) const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    // Sets the value in place, or adds the key after the last entry of its section,
    // or adds the section at the end. Refuses a value with a line break, which
    // would turn into lines of its own.
    bool setValue(const QString &section, const QString &key, const QString &value);

private:
    struct Line
    {
        QByteArray text;
        QByteArray end; // "\n", "\r\n", or empty on a last line without one
    };

    std::optional<qsizetype> findKey(const QString &section, const QString &key) const;
    void insertLine(qsizetype at, const QByteArray &text);

    QByteArray m_bom;
    QList<Line> m_lines;
};
