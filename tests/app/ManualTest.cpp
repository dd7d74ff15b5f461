/*
 * Tests how the program picks, finds and opens its manual, and checks the files that ship with it.
 * UiLanguageCode maps a locale to a code, ManualPath turns a code and a program folder into a page
 * path, and OpenManual and OpenDocument hand the result as a URL to a DocumentOpener.
 * RecordingOpener stands in for the opener, so nothing is opened and each URL can be inspected.
 * The last tests check the manual pages in the build tree and the SVG pictures in the resources
 * folder.
 */
#include "Manual.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what would have been opened; opens nothing.
struct RecordingOpener
{
    QList<QUrl> urls;
    // What every opener reports back; setting it to false lets a test see a refused open.
    bool accept = true;
    DocumentOpener opener()
    {
        // The lambda captures this, so the recorder must outlive each opener it hands out; accept
        // is read at call time.
        return [this](const QUrl &url) {
            urls.append(url);
            return accept;
        };
    }
};

QString ProgramDir()
{
    // The folder of the running test program; ManualPath searches from it to reach the manual in
    // the build tree.
    return QCoreApplication::applicationDirPath();
}

QString ResourcesDir()
{
    // Resolved from the path recorded for this source file, two levels up, not from the program
    // folder.
    return QFileInfo(QStringLiteral(__FILE__))
        .absoluteDir()
        .filePath(QStringLiteral("../../resources"));
}

} // namespace

TEST(UiLanguageCode, GermanOnlyForTheFourGermanLocales)
{
    // Only de_DE, de_AT, de_CH and de_LU give DE; other German locales, other languages of those
    // countries, and C give EN.
    const std::pair<const char *, const char *> cases[] = {
        {"de_DE", "DE"}, {"de_AT", "DE"}, {"de_CH", "DE"}, {"de_LU", "DE"},
        {"de_LI", "EN"}, {"de_BE", "EN"}, {"en_US", "EN"}, {"en_DE", "EN"},
        {"fr_CH", "EN"}, {"it_CH", "EN"}, {"fr_LU", "EN"}, {"C", "EN"},
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(UiLanguageCode(QLocale(QString::fromLatin1(name))), QLatin1String(code)) << name;
}

TEST(OpenDocument, FilePathBecomesFileUrlWithoutQuotingTrouble)
{
    RecordingOpener recorder;
    // The blank, '#' and '?' would break a URL built as text; toLocalFile must give back the same
    // path.
    const QString path = QStringLiteral("/tmp/a folder/#odd name?.html");
    EXPECT_TRUE(OpenDocument(path, recorder.opener()));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_TRUE(recorder.urls[0].isLocalFile());
    EXPECT_EQ(recorder.urls[0].toLocalFile(), path);
}

TEST(OpenDocument, WebAddressStaysAsItIs)
{
    RecordingOpener recorder;
    EXPECT_TRUE(OpenDocument(QStringLiteral("https://example.org/manual.html"), recorder.opener()));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl(QStringLiteral("https://example.org/manual.html")));
}

TEST(OpenDocument, ReportsWhatTheOpenerSays)
{
    RecordingOpener recorder;
    recorder.accept = false;
    EXPECT_FALSE(OpenDocument(QStringLiteral("/tmp/x.html"), recorder.opener()));
    // An empty DocumentOpener gives false too.
    EXPECT_FALSE(OpenDocument(QStringLiteral("/tmp/x.html"), DocumentOpener()));
}

TEST(OpenManual, PicksTheLanguagesFileAndHandsItOverAsFileUrl)
{
    const std::pair<const char *, const char *> cases[] = {
        {"de_AT", "sorvane-de.html"},
        {"de_LI", "sorvane-en.html"},
        {"en_US", "sorvane-en.html"},
    };
    for (const auto &[name, file] : cases) {
        // A fresh recorder for each locale, so both URLs come from that locale's two calls.
        RecordingOpener recorder;
        // The logo and the Help item call the same routine: twice gives the same document.
        EXPECT_TRUE(OpenManual(QLocale(QString::fromLatin1(name)), recorder.opener())) << name;
        EXPECT_TRUE(OpenManual(QLocale(QString::fromLatin1(name)), recorder.opener())) << name;
        ASSERT_EQ(recorder.urls.size(), 2) << name;
        EXPECT_EQ(recorder.urls[0], recorder.urls[1]) << name;
        EXPECT_TRUE(recorder.urls[0].isLocalFile()) << name;
        const QFileInfo opened(recorder.urls[0].toLocalFile());
        EXPECT_EQ(opened.fileName(), QLatin1String(file)) << name;
        EXPECT_TRUE(opened.isFile()) << name;
    }
}

TEST(ManualPath, FindsTheInstalledManualAndNothingForUnknownLanguages)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // A fake install prefix: bin for the program and share/sorvane/manual for the pages, with only
    // the German page written.
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/sorvane/manual")));
    QFile page(prefix.filePath(QStringLiteral("share/sorvane/manual/sorvane-de.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();

    const QString bin = prefix.filePath(QStringLiteral("bin"));
    // From prefix/bin the German page is found; the English one is absent there, so its path is
    // empty.
    EXPECT_EQ(ManualPath(QStringLiteral("DE"), bin), QFileInfo(page).absoluteFilePath());
    EXPECT_TRUE(ManualPath(QStringLiteral("EN"), bin).isEmpty());
    // FR has no page even in the build tree, so an unknown code gives an empty path, not another
    // language.
    EXPECT_TRUE(ManualPath(QStringLiteral("FR"), ProgramDir()).isEmpty());
}

TEST(ManualFiles, BothLanguagesAreInTheBuildTreeWithTheirKeySections)
{
    // Both pages must hold the same technical strings, such as ports, the settings path, error
    // texts and commands, plus words of their own language.
    const std::pair<const char *, std::vector<const char *>> cases[] = {
        {"EN",
         {"lang=\"en\"", "38400", "Documents/Sorvane/ini2.dat", "Can not write app configuration!",
          "40000", "SORVANE.CL", "#Client data ok", "!Error Client data (data4 / dxv)", "CHECK;1;",
          "NOTE_;CLOSE", "IOEQQ", "OUTTT", "purple", "lime"}},
        {"DE",
         {"lang=\"de\"", "38400", "Documents/Sorvane/ini2.dat", "Can not write app configuration!",
          "40000", "SORVANE.CL", "#Client data ok", "!Error Client data (data4 / dxv)", "CHECK;1;",
          "NOTE_;CLOSE", "IOEQQ", "OUTTT", "violett", "hellgrün", "Gerätenummer"}},
    };
    for (const auto &[code, keys] : cases) {
        const QString path = ManualPath(QLatin1String(code), ProgramDir());
        ASSERT_FALSE(path.isEmpty()) << code;
        const QString text = QString::fromUtf8(readFileBytes(path));
        EXPECT_TRUE(text.startsWith(QLatin1String("<!DOCTYPE html>"))) << code;
        EXPECT_TRUE(text.trimmed().endsWith(QLatin1String("</html>"))) << code;
        for (const char *key : keys)
            EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << code << ": " << key;
        // The stylesheet the page links lies beside it, as in the installed folder.
        const QRegularExpressionMatch stylesheet =
            QRegularExpression(QStringLiteral("<link rel=\"stylesheet\" href=\"([^\"/]+)\">"))
                .match(text);
        ASSERT_TRUE(stylesheet.hasMatch()) << code;
        // The captured name holds no '/', so the stylesheet must be a file in the page's own
        // folder.
        EXPECT_TRUE(QFileInfo(QFileInfo(path).dir(), stylesheet.captured(1)).isFile()) << code;
    }
}

TEST(Pictures, AreValidSvgInTheirProportions)
{
    // The default size must equal the view box, so each picture keeps its proportions at its
    // natural size.
    const std::tuple<const char *, int, int> cases[] = {
        {"front.svg", 1200, 110},
        {"logo.svg", 300, 120},
    };
    // resources.qrc is read as text and searched for each file entry, not parsed.
    const QString resources = QString::fromUtf8(
        readFileBytes(QDir(ResourcesDir()).filePath(QStringLiteral("resources.qrc"))));
    for (const auto &[name, width, height] : cases) {
        QSvgRenderer renderer(QDir(ResourcesDir()).filePath(QLatin1String(name)));
        ASSERT_TRUE(renderer.isValid()) << name;
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, width, height)) << name;
        EXPECT_EQ(renderer.defaultSize(), QSize(width, height)) << name;
        // The program embeds them under the root prefix (":/front.svg").
        EXPECT_TRUE(resources.contains(QStringLiteral("<file>%1</file>").arg(QLatin1String(name))))
            << name;
    }
}
