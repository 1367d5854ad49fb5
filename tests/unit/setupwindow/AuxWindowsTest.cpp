// The About window and the log viewer.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "Harness.h"
#include "log/widgets/LogViewWindow.h"
#include "res/VersionText.h"
#include "ui/widgets/AboutWindow.h"

using namespace vardolin;
using vardolin::testing::SetupHarness;

namespace {

class Aux : public SetupHarness {};

TEST_F(Aux, AboutShowsTheVersionTheUpperCasedNameAndTheAddressOfTheNameAsReturned)
{
    // The program itself as the executable: its own version block.
    ASSERT_TRUE(QFile::copy(VARDOLIN_EXE, Q(os.exePath)));
    // The name is given in lower case, so the upper case expected in the label has to come from
    // the window.
    resolver.hostname = "mypc";
    resolver.names = {{"mypc", fakes::Host{"mypc", {platform::inet_addr("10.1.2.3")}}}};
    ui::AboutWindow about;
    about.FormActivate();
    EXPECT_EQ(about.lblVersion->text(), "Verzió: 2.0 build 312 beta");
    EXPECT_EQ(about.exceptionNameLabel->text(), "PC neve:  MYPC");
    EXPECT_EQ(about.exceptionAddressLabel->text(), "IP címe:   10.1.2.3");

    // A name that does not resolve; then a changed address shows anew.
    resolver.names.clear();
    // The same window is activated again, so the name must be looked up at each activation. The
    // old address has to go when the lookup fails, not stay beside the name.
    about.FormActivate();
    EXPECT_EQ(about.exceptionAddressLabel->text(), "IP címe:   ");
    resolver.names = {{"mypc", fakes::Host{"mypc", {platform::inet_addr("10.9.9.9")}}}};
    about.FormActivate();
    EXPECT_EQ(about.exceptionAddressLabel->text(), "IP címe:   10.9.9.9");
}

TEST_F(Aux, AboutWithoutAHostNameEmptiesBothLinesAndLogsTheError)
{
    config::Settings().LogPath = Folder();
    config::Settings().LogLevel = config::LogDebug;
    // This is the error whose number, 11003, is looked for in the log below, together with the
    // name of the call that failed.
    resolver.hostnameError = platform::kNoRecovery;  // the host name cannot be read
    ui::AboutWindow about;
    about.FormActivate();
    EXPECT_EQ(about.exceptionNameLabel->text(), "");
    EXPECT_EQ(about.exceptionAddressLabel->text(), "");
    EXPECT_EQ(about.lblVersion->text(), "Verzió: ");  // no version block in a missing file
    const std::string logged = ReadFile(Folder() + log::LogFileName());
    EXPECT_NE(logged.find("getHostName"), std::string::npos) << logged;
    EXPECT_NE(logged.find("11003"), std::string::npos) << logged;
}

TEST_F(Aux, LogViewerReloadsTheRunsFileAtEachActivation)
{
    config::Settings().LogPath = Folder();
    // Sets the run's log name, which LogFileName then returns; the test writes the file under that
    // name itself.
    log::MakeLogFileName();
    const std::string file = Folder() + log::LogFileName();
    {
        // The inner block closes the file, so its text is on disk before the viewer reads it.
        QFile f(Q(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\r\nárvíztűrő\r\n");
    }
    log::LogViewWindow view;
    ASSERT_TRUE(view.reLogView->isReadOnly());
    view.FormActivate();
    EXPECT_EQ(view.reLogView->toPlainText(), "first line\nárvíztűrő\n");
    {
        QFile f(Q(file));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("<b>not rich</b>\r\n");
    }
    // The added line is not shown yet: the viewer reads the file when activated and does not watch
    // it in between.
    EXPECT_EQ(view.reLogView->toPlainText(), "first line\nárvíztűrő\n");
    view.FormActivate();
    // The tags appear as typed, so log text is never taken as markup, and each CR LF pair has
    // become a single line break.
    EXPECT_EQ(view.reLogView->toPlainText(), "first line\nárvíztűrő\n<b>not rich</b>\n");
    EXPECT_TRUE(dialogs.shown.empty());

    // Gone after the main window's check: the error report, and the text stays.
    QFile::remove(Q(file));
    view.FormActivate();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].flags & platform::MB_ICONMASK, unsigned(platform::MB_ICONERROR));
    EXPECT_FALSE(dialogs.shown[0].text.empty());
    EXPECT_EQ(view.reLogView->toPlainText(), "first line\nárvíztűrő\n<b>not rich</b>\n");
}

TEST_F(Aux, LogViewerOpenedOnAFileThatIsGoneReportsItOnceNotAtEveryActivation)
{
    config::Settings().LogPath = Folder();
    log::MakeLogFileName();
    log::LogViewWindow view;
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Gives events still waiting a chance to activate the window again, so that a second report
    // would be counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(Aux, LogViewerKeepsItsButtonCentredAboveTheBottomAtEverySize)
{
    log::LogViewWindow view;
    const QSize sizes[] = {{397, 191}, {640, 480}, {301, 100}};
    for (const QSize& size : sizes) {
        view.resize(size);
        view.ApplyLayout();
        // The size is read back because the window may not take the exact size it was asked for.
        const int w = view.width(), h = view.height();
        const QRect b = view.okButton->geometry();
        // The button has 8 pixels above it and 8 below, hence the 16. In a window of 397 by 191
        // with a button of 75 by 25, the log is 150 high, and the button starts at 158 from the
        // top and 161 from the left.
        EXPECT_EQ(view.reLogView->geometry(), QRect(0, 0, w, h - b.height() - 16)) << w << "x" << h;
        EXPECT_EQ(b.top(), h - b.height() - 8);
        EXPECT_EQ(b.left(), (w - b.width()) / 2);
        EXPECT_GE(b.width(), 75);
        EXPECT_GE(b.height(), 25);
    }
}

}  // namespace
