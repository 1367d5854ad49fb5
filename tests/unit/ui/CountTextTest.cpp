// Texts where a count meets a noun, in both languages: the built-in
// Hungarian (one form) and the English module (singular and plural).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "res/LogTexts.h"
#include "res/Texts.h"
#include "ui/TrayText.h"

namespace vardolin::ui {
namespace {

// Installing a translator needs an application object, and Qt allows one at a time, so the tests
// share this one. QCoreApplication keeps references to argc and argv, which is why they are
// static; the object is never deleted.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "unit_ui";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Holds only the tooltip's first line for each language; the alarm line is added at each check.
struct CountCase {
    std::uint32_t sessions, opens;
    const char* hungarian;
    const char* english;
};

TEST(CountText, TheTrayTooltipWordsEachCountForItsNumber)
{
    App();
    // The two nouns choose their form separately, so the rows mix them: 2 and 1 give "2 sessions,
    // 1 open file". Zero takes the English plural, and so does 21, though it ends in 1.
    const CountCase cases[] = {
        {0, 0, "Vardolin: 0 munkamenet, 0 nyitott fájl", "Vardolin: 0 sessions, 0 open files"},
        {1, 1, "Vardolin: 1 munkamenet, 1 nyitott fájl", "Vardolin: 1 session, 1 open file"},
        {2, 1, "Vardolin: 2 munkamenet, 1 nyitott fájl", "Vardolin: 2 sessions, 1 open file"},
        {1, 21, "Vardolin: 1 munkamenet, 21 nyitott fájl", "Vardolin: 1 session, 21 open files"},
    };
    QTranslator hungarian, english;
    ASSERT_TRUE(hungarian.load(QStringLiteral(VARDOLIN_BINARY_DIR "/vardolin.HUN")));
    ASSERT_TRUE(english.load(QStringLiteral(VARDOLIN_BINARY_DIR "/vardolin.ENU")));
    for (const CountCase& c : cases) {
        // Built in, then from each language module.
        EXPECT_EQ(TrayToolTipText(c.sessions, c.opens, false), std::string(c.hungarian) + "\nNincs riasztás");
        QCoreApplication::installTranslator(&hungarian);
        EXPECT_EQ(TrayToolTipText(c.sessions, c.opens, true),
                  std::string(c.hungarian) + "\nRiasztás: ellenség érkezett");
        // Qt asks the latest translator first and falls back to older ones, so a Hungarian one
        // left in could answer for a text the English module lacks.
        QCoreApplication::removeTranslator(&hungarian);
        QCoreApplication::installTranslator(&english);
        EXPECT_EQ(TrayToolTipText(c.sessions, c.opens, false), std::string(c.english) + "\nNo alarm");
        // With none left installed, the next row's first check reads the built-in text again.
        QCoreApplication::removeTranslator(&english);
    }
}

TEST(CountText, ThePurgeLineCountsItsFiles)
{
    // Called here too, so that this test can run alone or first.
    App();
    QTranslator hungarian, english;
    ASSERT_TRUE(hungarian.load(QStringLiteral(VARDOLIN_BINARY_DIR "/vardolin.HUN")));
    ASSERT_TRUE(english.load(QStringLiteral(VARDOLIN_BINARY_DIR "/vardolin.ENU")));
    // Each form keeps its %d for the caller, who puts in the number.
    EXPECT_EQ(res::TrCount(res::sLogsPurged, 1), "%d db logfájl automatikusan törölve");
    QCoreApplication::installTranslator(&hungarian);
    EXPECT_EQ(res::TrCount(res::sLogsPurged, 3), "%d db logfájl automatikusan törölve");
    QCoreApplication::removeTranslator(&hungarian);
    QCoreApplication::installTranslator(&english);
    EXPECT_EQ(res::TrCount(res::sLogsPurged, 1), "%d log file deleted automatically");
    EXPECT_EQ(res::TrCount(res::sLogsPurged, 3), "%d log files deleted automatically");
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
}  // namespace vardolin::ui
