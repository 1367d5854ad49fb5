// The English module's source: every text the program's sources declare is
// translated, and each translation keeps the placeholders and the cell count
// of a heading row, so the formats and grids work in English too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "config/CommaText.h"

namespace {

// One entry of a translation file. After Load, forms holds at least one text, even for an entry
// without a count; with several forms, translation is those joined by '|'.
struct Message {
    QString translation;
    // A text with a count has one translation per form (singular, plural).
    QStringList forms;
    // Set when the <translation> element has no type attribute; Qt marks entries that are
    // unfinished or no longer in use with one.
    bool finished = false;
};
using Catalogue = std::map<std::pair<QString, QString>, Message>;  // (context, source)

// The text of <source> or <translation>, <byte value="xd"/> included.
QString ReadText(QXmlStreamReader& xml)
{
    QString text;
    // Copied before reading on, because name() changes with each token. The reader has to stand on
    // the opening tag when this is called.
    const QString end = xml.name().toString();
    // atEnd() also turns true on malformed XML, so a broken file ends the loop. For a byte element
    // "xd", the x is cut off and "d" is read as hexadecimal 13, a carriage return.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters())
            text += xml.text();
        else if (xml.isStartElement() && xml.name() == QLatin1String("byte"))
            text += QChar(xml.attributes().value("value").mid(1).toUInt(nullptr, 16));
        else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return text;
}

// Reads a .ts file into a map. A file that cannot be opened gives an empty map, which the tests
// have to rule out before they trust a loop over it.
Catalogue Load(const QString& path)
{
    Catalogue out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&f);
    // Both are kept across tokens: a context's name precedes its messages and a source precedes
    // its translation, so they are current when a <translation> turns up.
    QString context, source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = ReadText(xml);
        else if (xml.name() == QLatin1String("source"))
            source = ReadText(xml);
        else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value("type").toString();
            Message m;
            m.finished = type.isEmpty();
            // Plain text, <byte> elements, or one <numerusform> per form.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    m.translation += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("byte"))
                    m.translation += QChar(xml.attributes().value("value").mid(1).toUInt(nullptr, 16));
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    m.forms << ReadText(xml);
                else if (xml.isEndElement() && xml.name() == QLatin1String("translation"))
                    break;
            }
            // Where there are forms, translation has so far gathered just the white space between
            // their tags, so the join replaces it.
            if (m.forms.isEmpty())
                m.forms << m.translation;
            else
                m.translation = m.forms.join('|');
            out[{context, source}] = m;
        }
    }
    return out;
}

QString Ts() { return QStringLiteral(VARDOLIN_SOURCE_DIR "/src/res/translations/vardolin_en.ts"); }

// A multiset ignores order but counts repeats: "%2 %1" matches "%1 %2", while a single "%s" does
// not match two. "%n" is not covered and is compared separately.
std::multiset<QString> Placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%[sd1-9]"));
    std::multiset<QString> out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

TEST(Translations, EveryTextOfTheSourcesHasAFinishedEnglishTranslation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.path() + "/fresh.ts";
    QProcess lupdate;
    // Collects the texts from the current sources into a fresh file and leaves the committed one
    // untouched.
    lupdate.start(QStringLiteral("/usr/lib/qt6/bin/lupdate"),
                  {QStringLiteral(VARDOLIN_SOURCE_DIR "/src"), "-extensions", "cpp,h", "-locations", "none", "-silent",
                   "-ts", fresh});
    // False if the tool cannot be started as well as after 60 seconds.
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const Catalogue committed = Load(Ts());
    const Catalogue found = Load(fresh);
    // With nothing extracted, the loop below would pass without checking anything.
    ASSERT_FALSE(found.empty());
    for (const auto& [key, unused] : found) {
        auto it = committed.find(key);
        if (it == committed.end()) {
            // Records the failure and goes on, so a single run lists each missing text.
            ADD_FAILURE() << "not in vardolin_en.ts: [" << key.first.toStdString() << "] " << key.second.toStdString();
            continue;
        }
        EXPECT_TRUE(it->second.finished && !it->second.translation.isEmpty())
            << "untranslated: " << key.second.toStdString();
    }
}

TEST(Translations, EnglishKeepsPlaceholdersLineBreaksAndHeadingCells)
{
    const Catalogue committed = Load(Ts());
    ASSERT_FALSE(committed.empty());
    for (const auto& [key, m] : committed) {
        const QString& source = key.second;
        for (const QString& form : m.forms) {
            EXPECT_FALSE(form.isEmpty()) << source.toStdString();
            EXPECT_EQ(Placeholders(form), Placeholders(source)) << source.toStdString();
            EXPECT_EQ(form.count('\n'), source.count('\n')) << source.toStdString();
            // Only the presence of an ampersand is compared, as the shortcut letter may sit
            // elsewhere in the translation.
            EXPECT_EQ(form.count('&') > 0, source.count('&') > 0) << source.toStdString();
            EXPECT_EQ(form.count(QLatin1String("%n")), source.count(QLatin1String("%n"))) << source.toStdString();
        }
        // A heading is recognised by its opening quote and a comma. "Név,Cím" has no quote and
        // would slip by, so it is looked up by name below.
        if (source.startsWith('"') && source.contains(',')) {  // a heading row in comma text
            EXPECT_EQ(vardolin::config::ReadCommaText(m.translation.toStdString()).size(),
                      vardolin::config::ReadCommaText(source.toStdString()).size())
                << source.toStdString();
        }
    }
    // The grids' heading rows, whose cell counts the windows rely on.
    for (const char* heading : {"Név,Cím", "\"Port száma\",\"Port neve\",Megjegyzés"}) {
        auto it = committed.find({"aConst", QString::fromUtf8(heading)});
        // ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(it, committed.end()) << heading;
        EXPECT_EQ(vardolin::config::ReadCommaText(it->second.translation.toStdString()).size(),
                  vardolin::config::ReadCommaText(heading).size());
    }
}

}  // namespace
