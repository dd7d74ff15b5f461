#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// Hands a document to the system's default application (viewer or browser);
// returns whether the system accepted it. Tests inject one that only records.
using DocumentOpener = std::function<bool(const QUrl &)>;

// The real opener: QDesktopServices, no shell involved.
DocumentOpener SystemDocumentOpener();

// "DE" for German as spoken in Germany, Austria, Switzerland and Luxembourg,
// "EN" for every other locale.
QString UiLanguageCode(const QLocale &locale);

// Opens a web address or a file path with the system's default application.
bool OpenDocument(const QString &location, const DocumentOpener &opener);

// Directories searched for the manual, in order, for a program in programDir:
// beside the built program, in the build tree and in the installed share folder.
QStringList ManualDirectories(const QString &programDir);

// The manual for the language code ("DE" or "EN") as an absolute file path,
// the empty text when it is nowhere to be found.
QString ManualPath(const QString &languageCode, const QString &programDir);

// What the logo and the Help menu item do: open the manual in the locale's
// language. Returns false when the manual is missing or the system refused it.
bool OpenManual(const QLocale &locale, const DocumentOpener &opener);
