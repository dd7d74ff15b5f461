#include "Manual.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace {

struct GermanLocale
{
    QLocale::Language language;
    QLocale::Territory territory;
};

// The German locales that get the German manual; German of Liechtenstein and
// every other locale get the English one.
constexpr GermanLocale GermanLocales[] = {
    {QLocale::German, QLocale::Germany},
    {QLocale::German, QLocale::Austria},
    {QLocale::German, QLocale::Switzerland},
    {QLocale::German, QLocale::Luxembourg},
};

struct ManualFile
{
    const char *languageCode;
    const char *fileName;
};

constexpr ManualFile ManualFiles[] = {
    {"DE", "sorvane-de.html"},
    {"EN", "sorvane-en.html"},
};

// Relative to the program's directory: beside it (built program), one level up
// (test programs in the build tree), the installed share folder and a macOS bundle.
constexpr const char *ManualSubdirectories[] = {
    "manual",
    "../manual",
    "../share/sorvane/manual",
    "../Resources/manual",
};

} // namespace

DocumentOpener SystemDocumentOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

QString UiLanguageCode(const QLocale &locale)
{
    const bool german = std::ranges::any_of(GermanLocales, [&](const GermanLocale &g) {
        return g.language == locale.language() && g.territory == locale.territory();
    });
    return german ? QStringLiteral("DE") : QStringLiteral("EN");
}

bool OpenDocument(const QString &location, const DocumentOpener &opener)
{
    // A path becomes a file URL (blanks, '#' and '?' stay part of the name); a web
    // address stays as it is. Nothing goes through a shell.
    const QUrl url = QUrl::fromUserInput(location, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || !opener)
        return false;
    return opener(url);
}

QStringList ManualDirectories(const QString &programDir)
{
    QStringList directories;
    const QDir base(programDir);
    for (const char *sub : ManualSubdirectories)
        directories.append(QDir::cleanPath(base.absoluteFilePath(QString::fromLatin1(sub))));
    return directories;
}

QString ManualPath(const QString &languageCode, const QString &programDir)
{
    const auto file = std::ranges::find_if(ManualFiles, [&](const ManualFile &f) {
        return languageCode == QLatin1String(f.languageCode);
    });
    if (file == std::end(ManualFiles))
        return {};
    for (const QString &directory : ManualDirectories(programDir)) {
        const QFileInfo candidate(QDir(directory), QString::fromLatin1(file->fileName));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

bool OpenManual(const QLocale &locale, const DocumentOpener &opener)
{
    const QString path = ManualPath(UiLanguageCode(locale), QCoreApplication::applicationDirPath());
    if (path.isEmpty())
        return false;
    return OpenDocument(path, opener);
}
