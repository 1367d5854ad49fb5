// The settings window's handlers on the offscreen platform.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "Harness.h"
#include "config/TextTable.h"
#include "config/widgets/SetupControls.h"
#include "config/widgets/TextTableModel.h"
#include "engine/ResolveLookup.h"
#include "res/ConfigTexts.h"
#include "res/SetupTexts.h"

using namespace vardolin;
using vardolin::testing::SetupHarness;

namespace {

// Fixture for driving the settings window through its handlers or through simulated keys and
// clicks. Stored values a test relies on go into the registry or Ports.dat before MakeSetup, and
// replies go into dialogs.answers before the action that asks. Afterwards the test compares four
// places: the window's fields, config::Settings(), what reached the registry, and the messages in
// dialogs.shown.
class Setup : public SetupHarness {
protected:
    // Tests that depend on real keyboard focus need this, because QApplication::focusWidget()
    // reports a widget only in an active window. A failed ASSERT leaves just this helper: the
    // calling test is marked as failed but runs on.
    void ShowActive()
    {
        setup->show();
        setup->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
    }
    // Moves the keyboard focus the way a click or Tab would, and lets the
    // deferred reactions run.
    static void FocusTo(QWidget* w)
    {
        // The focus reason matters: the port grid puts off its row check when a mouse press moves
        // the focus to a button, but checks at once on Tab.
        w->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        // The second pass gives work that was queued during the first one a chance to run before
        // the test looks.
        QCoreApplication::processEvents();
    }
    // "1_5": a digit deleted from the middle of a full field.
    static void DeleteDigit(config::NumberField* m, const QString& full, int position)
    {
        // The mask does not close up after a deletion: "125" with position 1 loses its 2 and keeps
        // a blank there, which the field's text then gives as "1 5".
        m->setText(full);
        m->setCursorPosition(position);
        QTest::keyClick(m, Qt::Key_Delete);
    }
};

TEST_F(Setup, SavingWithAMissingLogFolderAsksAndNoKeepsTheOldFolderButSavesTheRest)
{
    MakeSetup();
    // FormActivate fills the fields from the settings, so a test's edits have to come after it or
    // they would be overwritten.
    setup->FormActivate();
    const std::string oldPath = config::Settings().LogPath;
    setup->edtPath->setText(Q(Folder() + "nope/deeper"));
    setup->mskTimer->setText("7");
    dialogs.answers = {platform::IDNO};

    setup->SaveClick();

    // ASSERT rather than EXPECT, since the next lines index shown[0] and would read past the end
    // if nothing had been asked.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nem létezik a kijelölt LOG könyvtár!\nLétrehozzam?");
    // The flags also carry icon and default-button bits, so the mask picks out the kind of buttons
    // before comparing.
    EXPECT_EQ(dialogs.shown[0].flags & platform::MB_TYPEMASK, unsigned(platform::MB_YESNO));
    EXPECT_EQ(setup->edtPath->text().toStdString(), oldPath);
    EXPECT_EQ(config::Settings().LogPath, oldPath);
    // The typed path lacks two levels. Checking the outer one shows that not even part of it was
    // created after the No.
    EXPECT_FALSE(QFileInfo::exists(Q(Folder() + "nope")));
    EXPECT_EQ(config::Settings().ReadTimer, 7);
    EXPECT_EQ(StoredDword("ReadTimer"), 7u);
    EXPECT_EQ(ReadFile(Folder() + "Ports.dat"), "");  // written, with no rows
}

TEST_F(Setup, SavingWithAMissingLogFolderAndYesCreatesItWithItsParents)
{
    MakeSetup();
    setup->FormActivate();
    // Three missing levels and no closing slash: one Yes has to create a, a/b and a/b/c, and the
    // path comes back with the slash in the field, the settings and the registry.
    setup->edtPath->setText(Q(Folder() + "a/b/c"));
    dialogs.answers = {platform::IDYES};

    setup->SaveClick();

    EXPECT_TRUE(QFileInfo(Q(Folder() + "a/b/c")).isDir());
    EXPECT_EQ(config::Settings().LogPath, Folder() + "a/b/c/");
    EXPECT_EQ(setup->edtPath->text().toStdString(), Folder() + "a/b/c/");
    const platform::RegData* stored = registry.Get(vardolin::testing::kProduct, "LogPath");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->bytes, Folder() + "a/b/c/");
}

TEST_F(Setup, SavingAFolderThatCannotBeCreatedKeepsTheOldOne)
{
    MakeSetup();
    setup->FormActivate();
    const std::string oldPath = config::Settings().LogPath;
    // Written after the window was filled, so its row list is not involved. A path running through
    // a plain file cannot be created, whatever rights the test runs with.
    WritePorts("");  // a file where the folder would have to be
    setup->edtPath->setText(Q(Folder() + "Ports.dat/logs"));
    dialogs.answers = {platform::IDYES};

    setup->SaveClick();

    EXPECT_EQ(config::Settings().LogPath, oldPath);
    EXPECT_EQ(setup->edtPath->text().toStdString(), oldPath);
    // 3 is the interval in force when the registry holds none. Finding it stored shows that values
    // other than the folder were still written.
    EXPECT_EQ(StoredDword("ReadTimer"), 3u);  // the save went on
}

TEST_F(Setup, AFailedSaveNamesTheFileAndHowToUseOneOfYourOwnInBothLanguages)
{
    registry.storeFile = "/etc/vardolin/registry.reg";
    // The fake registry refuses writes and reports errorText as the reason; the message has to
    // pass on both that reason and the file's name.
    registry.denyWrite = true;
    registry.errorText = "/etc/vardolin/registry.reg: Permission denied";
    MakeSetup();
    setup->FormActivate();
    for (const auto& [language, words] : {std::pair{config::kLanguageHungarian, "nem lettek elmentve"},
                                          std::pair{config::kLanguageEnglish, "not been saved"}}) {
        SCOPED_TRACE(words);
        // The language changes while the window exists, so the message has to be looked up at the
        // time of the save and not kept from construction.
        engine::SwitchLanguage(monitor, language);
        // Without this the second pass would find the Hungarian message still in the list and
        // count two.
        dialogs.shown.clear();
        setup->SaveClick();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        const std::string& text = dialogs.shown[0].text;
        EXPECT_NE(text.find(words), std::string::npos) << text;
        EXPECT_NE(text.find("/etc/vardolin/registry.reg"), std::string::npos) << text;
        EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
        // The message has to contain the variable's name with its equals sign, in both languages.
        EXPECT_NE(text.find("VARDOLIN_REGISTRY="), std::string::npos) << text;
        EXPECT_EQ(dialogs.shown[0].flags & platform::MB_ICONMASK, unsigned(platform::MB_ICONERROR));
    }
}

TEST_F(Setup, SaveAddsTheTrailingDelimiterAndTakesEveryControl)
{
    // The first row has two cells and the second a quoted third one. Saving writes three cells for
    // both: "21,ftp" gains a closing comma, and the emptied comment leaves "25,smtp," without
    // quotes.
    WritePorts("21,ftp\r\n25,smtp,\"mail server\"\r\n");
    MakeSetup();
    setup->FormActivate();
    setup->edtPath->setText(Q(Folder() + "logs"));
    setup->chkLogInOut->setChecked(true);
    setup->chkLogFiles->setChecked(true);
    setup->MskLogPurge->setText("12");
    // Zero is a valid interval and has to be stored as 0, not treated as a missing value.
    setup->mskTimer->setText("0");
    setup->friendSwatch->SetColor(QColor(0x11, 0x22, 0x33));
    // Index 2 is the sound of an enemy arriving. The browse and play tests use 1 for a friend
    // leaving and 3 for an enemy leaving.
    setup->edSound[2]->setText("/x/arrive.wav");
    config::PortTable().SetCell(1, config::pcComment, "");

    setup->SaveClick();

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(setup->edtPath->text().toStdString(), Folder() + "logs/");
    const config::ProgramSettings& s = config::Settings();
    EXPECT_EQ(s.LogPath, Folder() + "logs/");
    EXPECT_EQ(s.LogLevel, config::LogInOut | config::LogFiles);
    EXPECT_EQ(s.LogPurge, 12);
    EXPECT_EQ(s.ReadTimer, 0);
    // Colours are kept with red in the lowest byte, as in a Windows COLORREF: red 0x11, green 0x22
    // and blue 0x33 give 0x332211.
    EXPECT_EQ(s.FriendColour, 0x332211u);
    EXPECT_EQ(s.EnemyArrivalSound, "/x/arrive.wav");
    EXPECT_EQ(StoredDword("LogLevel"), 5u);
    EXPECT_EQ(StoredDword("LogPurge"), 12u);
    EXPECT_EQ(StoredDword("ReadTimer"), 0u);
    EXPECT_EQ(StoredDword("ColorBarat"), 0x332211u);
    EXPECT_EQ(ReadFile(Folder() + "Ports.dat"), "21,ftp,\r\n25,smtp,\r\n");
    // The settings line went to the run's log with the new options.
    const std::string logText = ReadFile(s.LogPath + log::LogFileName());
    // The line is looked for in the log of the newly chosen folder, as s.LogPath already points
    // there, and its 5 is the LogLevel checked above.
    EXPECT_NE(logText.find("szint=5"), std::string::npos) << logText;
}

// The save takes the log options first, then the purge number, then the timer, and stops at the
// first number it cannot convert. What was taken before stays in the settings in memory, but
// nothing goes to the registry.
TEST_F(Setup, NumberWithAGapStopsTheSaveWithAConversionErrorAndWritesNothing)
{
    // One save attempt. The two last numbers are the settings expected afterwards, which differ
    // from the typed texts when the save stops.
    struct Case {
        const char* purgeFull;
        int purgeDelete;  // -1: leave the field as it is
        const char* timerText;
        const char* error;  // "" when the save goes through
        int purge, timer;
    };
    // In the first case "125" turns into "1 5", so LogPurge keeps the seeded 3 and ReadTimer its
    // initial 3, although the timer field says 9. In the second the blank is at the end, so 12 is
    // read and the 9 is taken as well.
    const Case cases[] = {
        {"125", 1, "9", "'1 5' is not a valid integer value", 3, 3},
        {"125", 2, "9", "", 12, 9},  // "12_": a trailing blank is no gap
        {"4", -1, "5", "", 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purgeFull);
        // Seeded in each pass, since an earlier case may have saved another number and the failing
        // one is recognised by the 3 staying.
        registry.Put(vardolin::testing::kProduct, "LogPurge", platform::RegDword(3));
        // Emptied after the seeding, so that the check for an empty log below is about what the
        // window wrote.
        registry.log.clear();
        dialogs.shown.clear();
        MakeSetup();
        setup->FormActivate();
        if (c.purgeDelete >= 0)
            DeleteDigit(setup->MskLogPurge, c.purgeFull, c.purgeDelete);
        else
            setup->MskLogPurge->setText(c.purgeFull);
        setup->mskTimer->setText(c.timerText);
        setup->chkLogDebug->setChecked(true);

        setup->SaveClick();

        EXPECT_EQ(config::Settings().LogPurge, c.purge);
        EXPECT_EQ(config::Settings().ReadTimer, c.timer);
        // The log options were taken before the failing number.
        EXPECT_EQ(config::Settings().LogLevel & config::LogDebug, config::LogDebug);
        if (*c.error) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.error);
            // The debug option has already changed in memory at this point; the empty log shows
            // that it was not stored either.
            EXPECT_TRUE(registry.log.empty());
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(StoredDword("LogPurge"), std::uint32_t(c.purge));
        }
        // Called by hand so that the next case starts with a new window. GoogleTest calls it once
        // more after the test, so TearDown has to stand repeated calls.
        TearDown();
    }
}

TEST_F(Setup, MaskedNumberTakesDigitsOnlyAndRefusesToLeaveWithoutItsFirstDigit)
{
    MakeSetup();
    ShowActive();
    // A widget on a tab page that is not current is hidden and cannot take the focus, so the page
    // is brought forward first.
    setup->PcSetup->setCurrentWidget(setup->OtherPage);
    config::NumberField* timer = setup->mskTimer;
    FocusTo(timer);
    timer->setText("");
    timer->setCursorPosition(0);
    QTest::keyClicks(timer, "a4b");
    // The letters are refused and the 4 is taken. displayText() also shows the mask's blank, hence
    // "4_" for a field of two digits.
    EXPECT_EQ(timer->displayText(), "4_");

    // Removing the 4 leaves "_5": a digit is there, but not in the first place, and that is what
    // the field insists on before it lets go.
    DeleteDigit(timer, "45", 0);
    EXPECT_FALSE(timer->HasFirstDigit());
    FocusTo(setup->chkTCPIP);
    // The focus was moved to the check box, but the field has taken it back and shown its message.
    EXPECT_EQ(QApplication::focusWidget(), timer);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, res::sInvalidInput);

    // A save while the digit is missing does nothing at all.
    registry.log.clear();
    // Unlike a gap further along, which ends in a conversion error, a missing first digit makes
    // the save return before it takes or writes anything.
    setup->SaveClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(registry.log.empty());
    EXPECT_EQ(config::Settings().ReadTimer, 3);

    // Escape abandons the change; then the field lets the focus go.
    QTest::keyClick(timer, Qt::Key_Escape);
    // The field uses up this Escape to restore its 3. Had the key reached the window, it would
    // have closed it.
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(timer->MaskText(), "3");
    // Counted beforehand, because the refusals above have left messages in the list and the point
    // is that no new one is added.
    const std::size_t shown = dialogs.shown.size();
    FocusTo(setup->chkTCPIP);
    EXPECT_EQ(QApplication::focusWidget(), setup->chkTCPIP);
    EXPECT_EQ(dialogs.shown.size(), shown);
}

TEST_F(Setup, LeavingThePortGridRemovesBadRowsWithOneMessageEach)
{
    // Of the four lines, "abc" fails as a number and the blank line, which becomes a row as well,
    // fails for its missing name. "080" passes and keeps its leading zero, since cells are text.
    WritePorts("21,ftp\r\nabc,x\r\n\r\n080,http\r\n");
    MakeSetup();
    ShowActive();
    setup->PcSetup->setCurrentWidget(setup->PortsPage);
    ASSERT_TRUE(setup->portGrid->isEnabled());
    FocusTo(setup->portGrid);
    // Entering the grid checks nothing, even with bad rows in it; the check belongs to leaving.
    EXPECT_TRUE(dialogs.shown.empty());
    // Tab goes on at once; a press on a button that is let go elsewhere
    // checks as soon as the focus moves on.
    setup->addPortButton->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "A megadott portszám nem megfelelő!");
    EXPECT_EQ(dialogs.shown[1].text, "A port neve nem lehet üres!");
    // Added straight to the table, with a number but no name, to give the next check exactly one
    // row to reject.
    config::PortTable().AddRow({"99", ""});
    FocusTo(setup->portGrid);
    FocusTo(setup->addPortButton);        // as a press does
    EXPECT_EQ(dialogs.shown.size(), 2u);  // the click is still to come
    FocusTo(setup->portGrid);             // let go elsewhere
    // The put-off check has now run although no click ever came, so an abandoned press does not
    // let a bad row slip through.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].text, "A port neve nem lehet üres!");
    ASSERT_EQ(setup->portCells->rowCount(), 2);
    EXPECT_EQ(setup->portCells->index(0, 0).data().toString(), "21");
    EXPECT_EQ(setup->portCells->index(1, 0).data().toString(), "080");
}

TEST_F(Setup, ClickingSaveWhileEditingAPortRowChecksTheGridFirst)
{
    WritePorts("21,ftp\r\n");
    MakeSetup();
    ShowActive();
    setup->PcSetup->setCurrentWidget(setup->PortsPage);
    QTest::mouseClick(setup->addPortButton, Qt::LeftButton);
    ASSERT_EQ(config::PortTable().RowCount(), 2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // Cell editors are children of the grid's viewport, so this proves that the new row is open
    // for typing and that the keys below go into its number cell.
    ASSERT_EQ(editor->parentWidget(), setup->portGrid->viewport());
    QTest::keyClicks(editor, "99");
    // setText leaves the focus in the cell editor, so the row is still being edited when the save
    // button is pressed.
    setup->mskTimer->setText("8");

    // The press moves the focus out of the grid; the check's message comes
    // with the click, and the save goes on after it.
    QTest::mouseClick(setup->saveButton, Qt::LeftButton);
    QCoreApplication::processEvents();

    // Exactly one message: the check set off by leaving the grid and the save itself do not both
    // complain about the nameless row 99.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "A port neve nem lehet üres!");
    EXPECT_EQ(config::PortTable().RowCount(), 1);
    EXPECT_EQ(ReadFile(Folder() + "Ports.dat"), "21,ftp,\r\n");
    EXPECT_EQ(StoredDword("ReadTimer"), 8u);
}

TEST_F(Setup, NewPortRowIsScrolledIntoViewAndOpenForItsNumber)
{
    std::string ports;
    for (int p = 1; p <= 60; ++p)
        ports += std::to_string(p) + ",p" + std::to_string(p) + "\r\n";
    WritePorts(ports);
    MakeSetup();
    ShowActive();
    setup->PcSetup->setCurrentWidget(setup->PortsPage);
    // Sixty rows, scrolled to the top, leave the end of the list out of view. The new row has
    // index 60 and is visible only if the click scrolls to it.
    setup->portGrid->scrollToTop();

    QTest::mouseClick(setup->addPortButton, Qt::LeftButton);

    ASSERT_EQ(setup->portCells->rowCount(), 61);
    const QModelIndex cell = setup->portCells->index(60, config::pcNumber);
    EXPECT_EQ(setup->portGrid->currentIndex(), cell);
    EXPECT_TRUE(setup->portGrid->viewport()->rect().contains(setup->portGrid->visualRect(cell)));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->parentWidget(), setup->portGrid->viewport());
    QTest::keyClicks(editor, "8080");
    // Tab ends the editing and hands the text over; until then the number exists in the editor and
    // not yet in the table.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(config::PortTable().Cell(60, config::pcNumber), "8080");
}

TEST_F(Setup, PortDeleteRemovesTheCurrentRowWithoutAskingAndNothingWithoutOne)
{
    WritePorts("21,ftp\r\n25,smtp\r\n110,pop3\r\n");
    MakeSetup();
    // The current cell is in the comment column on purpose: only its row counts. Once row 1 is
    // gone, "pop3" moves up from 2 to 1.
    setup->portGrid->setCurrentIndex(setup->portCells->index(1, config::pcComment));
    setup->DeletePortClick();
    ASSERT_EQ(config::PortTable().RowCount(), 2);
    EXPECT_EQ(config::PortTable().Cell(1, config::pcName), "pop3");
    // A default-made index is invalid, which means no current cell; the handler has to return
    // without falling back on some row.
    setup->portGrid->setCurrentIndex({});
    setup->DeletePortClick();
    EXPECT_EQ(config::PortTable().RowCount(), 2);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Setup, WithoutAPortsFileThePortGridIsDisabledAndNewRowsAreDroppedBySave)
{
    MakeSetup();
    EXPECT_FALSE(setup->portGrid->isEnabled());
    // The handler is called directly and adds a blank row although the grid is disabled. The save
    // then leaves that row out of the file.
    setup->AddPortClick();
    EXPECT_EQ(setup->portCells->rowCount(), 1);
    setup->FormActivate();
    setup->SaveClick();
    EXPECT_EQ(ReadFile(Folder() + "Ports.dat"), "");
}

TEST_F(Setup, DefaultsShowAtOnceSoASaveKeepsThem)
{
    // 31 has its five lowest bits set, one for each of the five log boxes that the loop below
    // expects to find cleared.
    registry.Put(vardolin::testing::kProduct, "LogLevel", platform::RegDword(31));
    registry.Put(vardolin::testing::kProduct, "LogPurge", platform::RegDword(40));
    registry.Put(vardolin::testing::kProduct, "ColorText", platform::RegDword(0x00FF00));
    registry.Put(vardolin::testing::kProduct, "SoundOBarat", platform::RegString("/s/out.wav"));
    registry.Put(vardolin::testing::kProduct, "WatchTcpIp", platform::RegDword(0));
    registry.Put("SoftWare\\Vardolin\\Robinson", "RobList0", platform::RegString("PC1,10.0.0.1"));
    MakeSetup();
    setup->FormActivate();
    // Confirms that the seeded values really arrived. Otherwise the checks after the defaults
    // could pass on a window that never showed anything else.
    ASSERT_TRUE(setup->chkLogEvent->isChecked());
    ASSERT_EQ(setup->exceptionCells->rowCount(), 1);

    dialogs.answers = {platform::IDYES};
    setup->btnDefaultClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].flags & platform::MB_TYPEMASK, unsigned(platform::MB_YESNO));

    EXPECT_EQ(setup->edtPath->text().toStdString(), Folder());
    EXPECT_EQ(setup->MskLogPurge->MaskText(), "0");
    // The defaults put 1 here, whereas a window opened without a stored interval shows 3, so the
    // two cases cannot be mistaken for each other.
    EXPECT_EQ(setup->mskTimer->MaskText(), "1");
    for (QCheckBox* c :
         {setup->chkLogInOut, setup->logFriendsCheck, setup->chkLogFiles, setup->chkLogDebug, setup->chkLogEvent})
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_EQ(setup->ShpText->Color(), QColor(0, 0, 0));
    EXPECT_EQ(setup->enemySwatch->Color(), QColor(255, 0, 0));
    EXPECT_EQ(setup->edSound[1]->text(), "");
    EXPECT_TRUE(setup->chkTCPIP->isChecked());
    EXPECT_TRUE(setup->chkSmartTCPIP->isEnabled());
    EXPECT_EQ(setup->exceptionCells->rowCount(), 0);

    setup->SaveClick();
    EXPECT_EQ(StoredDword("LogLevel"), 0u);
    EXPECT_EQ(StoredDword("LogPurge"), 0u);
    EXPECT_EQ(StoredDword("ReadTimer"), 1u);
    EXPECT_EQ(StoredDword("ColorText"), 0u);
    EXPECT_EQ(StoredDword("WatchTcpIp"), 1u);
    // Saving an empty list has to remove the old RobList0 as well, or the next load would bring
    // the entry back.
    EXPECT_TRUE(registry.Names("SoftWare\\Vardolin\\Robinson").empty());
    // Saved, the defaults are what leaving keeps.
    setup->done(QDialog::Rejected);
    EXPECT_EQ(config::ExceptionTable().RowCount(), 0);
    EXPECT_EQ(config::Settings().LogLevel, 0);
}

TEST_F(Setup, DefaultsAskFirstAndLeavingWithoutSavingBringsTheListAndSettingsBack)
{
    registry.Put(vardolin::testing::kProduct, "LogLevel", platform::RegDword(9));
    registry.Put(vardolin::testing::kProduct, "ColorBarat", platform::RegDword(0x112233));
    registry.Put(vardolin::testing::kProduct, "WatchTcpIp", platform::RegDword(0));
    registry.Put("SoftWare\\Vardolin\\Robinson", "RobList0", platform::RegString("PC1,10.0.0.1"));
    registry.Put("SoftWare\\Vardolin\\Robinson", "RobList1", platform::RegString("PC2,10.0.0.2"));
    MakeSetup();
    ShowActive();
    setup->PcSetup->setCurrentWidget(setup->ExceptionListPage);
    // Plain auto makes a separate list of the rows, so it still holds both entries after the table
    // has been cleared.
    const auto loaded = config::ExceptionTable().Rows();
    ASSERT_EQ(loaded.size(), 2u);

    // No: nothing changes.
    dialogs.answers = {platform::IDNO};
    QTest::mouseClick(setup->btnDefault, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, res::sDefaultsQuestion);
    // Enter on the question keeps everything: No is its default button.
    EXPECT_EQ(dialogs.shown[0].flags, platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    EXPECT_EQ(config::ExceptionTable().Rows(), loaded);
    EXPECT_EQ(config::Settings().LogLevel, 9);

    // Yes, twice, and an entry added meanwhile: leaving without a save
    // brings back what the window opened with.
    dialogs.answers = {platform::IDYES, platform::IDYES};
    setup->btnDefaultClick();
    EXPECT_EQ(config::ExceptionTable().RowCount(), 0);
    EXPECT_EQ(config::Settings().LogLevel, 0);
    EXPECT_TRUE(setup->chkTCPIP->isChecked());
    // The second run of the defaults finds a changed list. It must not remember that one as the
    // state to return to, or leaving would bring back "NEW" instead of the two loaded rows.
    config::ExceptionTable().AddRow({"NEW", "10.0.0.9"});
    setup->btnDefaultClick();
    QTest::mouseClick(setup->cancelButton, Qt::LeftButton);
    EXPECT_FALSE(setup->isVisible());
    EXPECT_EQ(config::ExceptionTable().Rows(), loaded);
    EXPECT_EQ(config::Settings().LogLevel, 9);
    EXPECT_EQ(config::Settings().FriendColour, 0x112233u);
    EXPECT_FALSE(config::Settings().WatchTcpIp);
    // front() is evaluated only if the expectation fails, so it is not called on an empty log.
    EXPECT_TRUE(registry.log.empty()) << registry.log.front();

    // Opened again, it shows them; Esc after the defaults restores too.
    ShowActive();
    EXPECT_FALSE(setup->chkTCPIP->isChecked());
    EXPECT_TRUE(setup->chkLogDebug->isChecked());
    EXPECT_EQ(setup->exceptionCells->rowCount(), 2);
    dialogs.answers = {platform::IDYES};
    setup->btnDefaultClick();
    // Sent to the window itself and not to a number field, so this Escape closes it as a
    // rejection.
    QTest::keyClick(setup.get(), Qt::Key_Escape);
    EXPECT_FALSE(setup->isVisible());
    EXPECT_EQ(config::ExceptionTable().Rows(), loaded);
}

TEST_F(Setup, ActivationDropsUnsavedEditsButFlagsActAtOnceAndStay)
{
    MakeSetup();
    setup->FormActivate();
    setup->mskTimer->setText("42");
    setup->edSound[0]->setText("/tmp/x.wav");
    ASSERT_TRUE(setup->chkSmartTCPIP->isChecked());
    // click() toggles the box and runs its handler, as a user would. The flag reaches the settings
    // right away, without a save.
    setup->chkTCPIP->click();

    EXPECT_FALSE(config::Settings().WatchTcpIp);
    EXPECT_FALSE(setup->chkSmartTCPIP->isEnabled());
    // The dependent box is greyed out but keeps its tick, so its own setting is not lost while the
    // watching is off.
    EXPECT_TRUE(setup->chkSmartTCPIP->isChecked());

    setup->FormActivate();
    EXPECT_EQ(setup->mskTimer->MaskText(), "3");
    EXPECT_EQ(setup->edSound[0]->text(), "");
    // The refill reads the settings, where the flag has already changed. The timer and the sound
    // had changed in their fields only and are reset.
    EXPECT_FALSE(setup->chkTCPIP->isChecked());
    EXPECT_FALSE(setup->chkSmartTCPIP->isEnabled());
}

TEST_F(Setup, ComingBackFromItsOwnDialogKeepsTheEditsButReopeningRefillsThem)
{
    MakeSetup();
    ShowActive();
    setup->mskTimer->setText("42");
    {
        QDialog child(setup.get());  // as a colour or file dialog would
        child.show();
        child.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&child));
    }
    setup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
    EXPECT_EQ(setup->mskTimer->MaskText(), "42");

    // Hiding and showing again counts as opening, which refills the fields and puts the focus on
    // Cancel; becoming active again does not.
    setup->hide();
    ShowActive();
    EXPECT_EQ(setup->mskTimer->MaskText(), "3");
    EXPECT_EQ(setup->focusWidget(), setup->cancelButton);
}

TEST_F(Setup, OnlyOpeningFillsTheFieldsNotTheFocusComingBack)
{
    MakeSetup();
    ShowActive();
    setup->edtPath->setText("/typed/here/");
    setup->friendSwatch->SetColor(QColor(9, 8, 7));
    // Another window of the program, and a dialog of the window that is
    // gone before the focus comes back, as the Qt dialogs are.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    setup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
    auto* child = new QDialog(setup.get());
    child->show();
    child->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(child));
    // Deleted while it is the active window. Qt takes a deleted child out of its parent's list, so
    // the window will not delete it a second time.
    delete child;
    setup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));

    EXPECT_EQ(setup->edtPath->text(), "/typed/here/");
    EXPECT_EQ(setup->friendSwatch->Color(), QColor(9, 8, 7));
}

TEST_F(Setup, LogOptionsReachLogLevelWhenTheFocusLeavesTheirGroup)
{
    MakeSetup();
    ShowActive();
    FocusTo(setup->chkLogInOut);
    QTest::mouseClick(setup->chkLogInOut, Qt::LeftButton);
    QTest::mouseClick(setup->logFriendsCheck, Qt::LeftButton);
    // Clicking from one box to the other keeps the focus inside the group, so the level is still 0
    // after both ticks. The path field lies outside it.
    EXPECT_EQ(config::Settings().LogLevel, 0);
    FocusTo(setup->edtPath);
    EXPECT_EQ(config::Settings().LogLevel, config::LogInOut | config::LogFriends);
}

TEST_F(Setup, ExceptionListButtonsFollowTheFocusAndEditTheList)
{
    // The lookup gets a fixed answer. The name is typed in small letters below, and the list shows
    // "PC9" with the address given here.
    resolver.names = {{"PC9", fakes::Host{"PC9", {platform::inet_addr("10.0.0.9")}}}};
    MakeSetup();
    ShowActive();
    setup->PcSetup->setCurrentWidget(setup->ExceptionListPage);
    EXPECT_FALSE(setup->newButton->isEnabled());
    EXPECT_FALSE(setup->deleteButton->isEnabled());

    // An empty list: entering the grid leaves "Töröl" as it was.
    FocusTo(setup->exceptionGrid);
    EXPECT_FALSE(setup->newButton->isEnabled());
    EXPECT_FALSE(setup->deleteButton->isEnabled());

    FocusTo(setup->exceptionNameEdit);
    EXPECT_TRUE(setup->newButton->isEnabled());
    EXPECT_FALSE(setup->deleteButton->isEnabled());
    QTest::keyClicks(setup->exceptionNameEdit, "pc9");
    QTest::mouseClick(setup->newButton, Qt::LeftButton);
    ASSERT_EQ(setup->exceptionCells->rowCount(), 1);
    EXPECT_EQ(setup->exceptionCells->index(0, 0).data().toString(), "PC9");
    EXPECT_EQ(setup->exceptionCells->index(0, 1).data().toString(), "10.0.0.9");
    // Checked after adding and again after deleting: neither may leave the polling paused.
    EXPECT_FALSE(monitor.PollPaused);

    // The same name again is refused.
    setup->NewClick();
    EXPECT_EQ(setup->exceptionCells->rowCount(), 1);

    FocusTo(setup->exceptionGrid);
    EXPECT_FALSE(setup->newButton->isEnabled());
    // With one row in the list, entering the grid enables the button, unlike the empty list above.
    ASSERT_TRUE(setup->deleteButton->isEnabled());
    setup->exceptionGrid->setCurrentIndex(setup->exceptionCells->index(0, 0));
    QTest::mouseClick(setup->deleteButton, Qt::LeftButton);
    EXPECT_EQ(setup->exceptionCells->rowCount(), 0);
    EXPECT_FALSE(monitor.PollPaused);

    // Nothing current (the heading row): nothing happens.
    config::ExceptionTable().AddRow({"A", "1.2.3.4"});
    setup->exceptionGrid->setCurrentIndex({});
    setup->DeleteClick();
    EXPECT_EQ(config::ExceptionTable().RowCount(), 1);
}

TEST_F(Setup, PlayButtonsStopWhatPlaysThenPlayTheEditAndAnEmptyEditDoesNothing)
{
    MakeSetup();
    setup->FormActivate();
    setup->PlayFriendArrivalSoundClick();
    // An empty edit causes no call at all, not even a stop, so a sound already playing goes on.
    EXPECT_TRUE(sound.calls.empty());
    setup->edSound[3]->setText("/snd/gone.wav");
    setup->PlayEnemyDepartureSoundClick();
    EXPECT_EQ(sound.calls, fakes::FakeSound::Played({"/snd/gone.wav"}));
}

TEST_F(Setup, BrowseButtonsFillTheEditsOnlyWhenConfirmed)
{
    registry.Put("SoftWare\\Microsoft\\Windows\\CurrentVersion", "MediaPath", platform::RegString("/media/snd"));
    MakeSetup();
    setup->FormActivate();

    // No answer has been set, which stands for a cancelled dialog: it opens in the MediaPath
    // folder and the edit stays empty.
    setup->BrowseFriendDepartureSoundClick();
    ASSERT_EQ(setupDialogs.asked.size(), 1u);
    EXPECT_EQ(setupDialogs.asked[0].folder, "/media/snd");
    EXPECT_EQ(setup->edSound[1]->text(), "");
    setupDialogs.openAnswer = Q(Folder() + "ding.wav");
    setup->BrowseFriendDepartureSoundClick();
    EXPECT_EQ(setup->edSound[1]->text().toStdString(), Folder() + "ding.wav");

    // A file dialog is used to pick a folder: the folder part of the answer is taken and
    // "some.log" is dropped.
    setupDialogs.saveAnswer = Q(Folder() + "elsewhere/some.log");
    setup->btnBrowseClick();
    // Use this reference before the next dialog is asked, because a growing list may move its
    // elements.
    const auto& save = setupDialogs.asked.back();
    EXPECT_EQ(save.title, "LOG fájl helye");
    EXPECT_EQ(save.filter, "LOG fájlok|*.log");
    EXPECT_EQ(save.fileName.toStdString(), log::LogFileName());
    EXPECT_EQ(save.fileName.left(9), "Vardolin ");
    EXPECT_EQ(save.folder.toStdString(), config::Settings().LogPath);
    EXPECT_EQ(setup->edtPath->text().toStdString(), Folder() + "elsewhere/");
    // Browsing changes the field alone; the folder in force stays until a save. The selection
    // colour below behaves the same way.
    EXPECT_NE(config::Settings().LogPath, Folder() + "elsewhere/");

    setupDialogs.colorAnswer = QColor(1, 2, 3);
    setup->BtnSelectColorClick();
    EXPECT_EQ(setup->ShpSelect->Color(), QColor(1, 2, 3));
    EXPECT_EQ(config::Settings().ColorSelect, 0xFFFFFFu);
    setupDialogs.colorAnswer.reset();
    setup->BtnTextColorClick();
    // The dialog starts from the colour last chosen in it.
    EXPECT_EQ(setupDialogs.asked.back().start, QColor(1, 2, 3));
    EXPECT_EQ(setupDialogs.asked.back().firstCustom, QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(setup->ShpText->Color(), QColor(0, 0, 0));
}

}  // namespace

namespace {

// The incoming-only box sits under the TCP/IP modes: usable only while
// connections are watched, a click acts at once, and the setting is stored
// (while on) and read back.
TEST_F(Setup, TheIncomingOnlyBoxIsItsOwnStoredSetting)
{
    MakeSetup();
    setup->FormActivate();
    EXPECT_FALSE(setup->chkIncomingTCPIP->isChecked());  // off by default
    EXPECT_TRUE(setup->chkIncomingTCPIP->isEnabled());
    EXPECT_EQ(setup->chkIncomingTCPIP->text(), "Csak a gépre irányuló kapcsolatok");

    setup->chkIncomingTCPIP->click();
    EXPECT_TRUE(config::Settings().IncomingTcpIp);
    EXPECT_TRUE(config::Settings().SmartTcpIp);  // the other mode is left as it was
    setup->SaveClick();
    EXPECT_EQ(StoredDword("IncomingTcpIp"), 1u);

    config::LoadSettings(engine::ResolveLookup());
    EXPECT_TRUE(config::Settings().IncomingTcpIp);
    setup->FormActivate();
    EXPECT_TRUE(setup->chkIncomingTCPIP->isChecked());

    setup->chkTCPIP->click();
    EXPECT_FALSE(setup->chkIncomingTCPIP->isEnabled());
    // Watching is turned on again first, since click() on a disabled box does nothing and the
    // setting would stay on.
    setup->chkTCPIP->click();
    setup->chkIncomingTCPIP->click();
    EXPECT_FALSE(config::Settings().IncomingTcpIp);
    setup->SaveClick();
    // Turned off, the value is absent from the registry rather than stored as 0, and the load that
    // follows reads its absence as off.
    EXPECT_EQ(StoredDword("IncomingTcpIp"), std::nullopt);
    config::LoadSettings(engine::ResolveLookup());
    EXPECT_FALSE(config::Settings().IncomingTcpIp);
}

}  // namespace
