// The language modules and the switch, over every window of the program.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTranslator>
#include <QElapsedTimer>
#include <cstdlib>
#include <map>
#include <set>

#include "Harness.h"
#include "config/RegKey.h"
#include "config/widgets/SetupControls.h"
#include "engine/TcpKick.h"
#include "config/widgets/TextTableModel.h"
#include "fakes/FakeEventLog.h"
#include "log/widgets/LogViewWindow.h"
#include "platform/linux/LinuxRegistry.h"
#include "res/Texts.h"
#include "ui/widgets/AboutWindow.h"
#include "ui/widgets/MainWindow.h"
#include "ui/widgets/OpenFilesWindow.h"
#include "ui/widgets/Windows.h"

using namespace vardolin;
using vardolin::testing::SetupHarness;

namespace {

// The module stands beside the program and differs from it only in the extension. For
// "/opt/v.2/Vardolin.exe" and 1038 the dot in the folder name is left alone, ".exe" is dropped and
// ".HUN" is added. An empty program path gives an empty name, not a bare extension.
TEST(LanguageModuleName, TakesTheExtensionOfTheFileNameOnly)
{
    struct Case {
        const char* exe;
        std::uint32_t language;
        bool shortForm;
        const char* module;
    };
    const Case cases[] = {
        {"/opt/vardolin/bin/vardolin", 1033, false, "/opt/vardolin/bin/vardolin.ENU"},
        {"/opt/vardolin/bin/vardolin", 1038, false, "/opt/vardolin/bin/vardolin.HUN"},
        {"/opt/vardolin/bin/vardolin", 1038, true, "/opt/vardolin/bin/vardolin.HU"},
        {"/home/u/.local/bin/vardolin", 1033, true, "/home/u/.local/bin/vardolin.EN"},
        {"/opt/v.2/Vardolin.exe", 1038, false, "/opt/v.2/Vardolin.HUN"},
        {"/opt/bin/.vardolin", 1033, false, "/opt/bin/.vardolin.ENU"},  // a leading dot starts no extension
        {"/opt/bin/vardolin.", 1033, false, "/opt/bin/vardolin.ENU"},
        {"vardolin", 1234, false, "vardolin.ENU"},  // anything but Hungarian is English
        {"", 1033, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config::LanguageModuleName(c.exe, c.language, c.shortForm), c.module) << c.exe;
}

class Language : public SetupHarness {
protected:
    void RemoveModules()
    {
        // SetUp copies both modules into the folder, so a test about missing or renamed modules
        // has to clear them away first.
        for (const char* m : {"vardolin.ENU", "vardolin.HUN"})
            QFile::remove(Q(Folder() + m));
    }
    void Place(const char* from, const std::string& to)
    {
        // QFile::copy does not overwrite, so the target must be absent or the assertion fails. The
        // source name picks the contents and the target name is what the loader gets to see.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARDOLIN_BINARY_DIR "/") + from, Q(Folder() + to))) << to;
    }
    static QString English(const char* context, const char* hungarian)
    {
        return QCoreApplication::translate(context, hungarian);
    }
};

// Each case fills the folder, loads English and looks at one text, so both the returned pointer
// and the translation actually in force are checked.
TEST_F(Language, LoadsExactlyTheNamedFileThenTheTwoLetterOne)
{
    struct Case {
        std::vector<std::pair<const char*, std::string>> files;  // module copied, name in the folder
        bool loads;
    };
    const Case cases[] = {
        {{{"vardolin.ENU", "vardolin.ENU"}}, true},
        {{{"vardolin.ENU", "vardolin.EN"}}, true},
        // QTranslator alone would find these by its own fallbacks.
        {{{"vardolin.ENU", "vardolin.ENU.qm"}, {"vardolin.ENU", "vardolin.qm"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // Without this the ENU file from SetUp would satisfy the cases that expect no module.
        RemoveModules();
        for (const auto& [from, to] : c.files)
            Place(from, to);
        const bool loaded = config::LoadLanguageModule(config::kLanguageEnglish) != nullptr;
        EXPECT_EQ(loaded, c.loads) << (c.files.empty() ? "none" : c.files.front().second);
        // The keys of the texts are the Hungarian ones, so with no module in force Tr gives back
        // "Bezár" itself.
        EXPECT_EQ(res::Tr("Bezár"), c.loads ? "Close" : "Bezár");
        // Takes the module out again, so that a case that loads nothing does not read "Close" left
        // over from the case before.
        config::SetResourceModule(nullptr);
        // RemoveModules knows just the two three-letter names; files placed under other names have
        // to be deleted here or the next case would find them.
        for (const auto& [from, to] : c.files)
            QFile::remove(Q(Folder() + to));
    }
}

// Two steps on one folder: with the broken file alone the load gives null, then a good module
// under the short name is added beside it. The broken file stays in place, so the second load
// succeeds only by going on past it.
TEST_F(Language, AModuleThatIsNoTranslationFileLoadsNothingAndTheShortNameIsTried)
{
    RemoveModules();
    {
        QFile bad(Q(Folder() + "vardolin.ENU"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a translation file");
    }
    EXPECT_EQ(config::LoadLanguageModule(config::kLanguageEnglish), nullptr);
    Place("vardolin.ENU", "vardolin.EN");
    EXPECT_NE(config::LoadLanguageModule(config::kLanguageEnglish), nullptr);
}

TEST_F(Language, SwitchPausesPollingTellsTheListenerAndSetsUserLanguage)
{
    std::vector<std::pair<std::uint32_t, bool>> heard;
    // The listener notes the pause flag at the moment it is called. Checking the flag after the
    // switch would not do, as polling has been resumed by then.
    config::SetLanguageSwitchListener([&](std::uint32_t id) { heard.emplace_back(id, monitor.PollPaused); });
    engine::SwitchLanguage(monitor, config::kLanguageEnglish);
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageEnglish);
    EXPECT_EQ(res::Tr("Hiba"), "Error");
    engine::SwitchLanguage(monitor, config::kLanguageHungarian);
    // "Hiba" is both the key and the Hungarian text, so this line shows that English is gone, not
    // which module is loaded.
    EXPECT_EQ(res::Tr("Hiba"), "Hiba");
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageHungarian);
    EXPECT_FALSE(monitor.PollPaused);
    const std::vector<std::pair<std::uint32_t, bool>> expected = {{config::kLanguageEnglish, true},
                                                                  {config::kLanguageHungarian, true}};
    // Comparing the whole list also checks the order and that each switch called the listener
    // exactly once.
    EXPECT_EQ(heard, expected);
}

// The shown language and the stored choice may part: a switch whose module cannot be loaded keeps
// the texts in force but still records the wanted language in UserLanguage. Both directions are
// tried.
TEST_F(Language, AMissingModuleLeavesTheTextsButNotTheChoice)
{
    MakeSetup();
    // The window is already up in Hungarian here; the module is removed only now, so the failure
    // falls on the switch and not on the start.
    QFile::remove(Q(Folder() + "vardolin.ENU"));
    engine::SwitchLanguage(monitor, config::kLanguageEnglish);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(setup->windowTitle(), "Beállítások");
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageEnglish);

    // English shown, no Hungarian module: English stays until a restart.
    Place("vardolin.ENU", "vardolin.ENU");
    // English has to be truly loaded before the Hungarian module is deleted, otherwise the title
    // below would prove nothing about keeping the shown language.
    engine::SwitchLanguage(monitor, config::kLanguageEnglish);
    QFile::remove(Q(Folder() + "vardolin.HUN"));
    engine::SwitchLanguage(monitor, config::kLanguageHungarian);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(setup->windowTitle(), "Settings");
    EXPECT_EQ(config::Settings().UserLanguage, config::kLanguageHungarian);
}

// The texts the program writes itself about a failure: the kick's system
// text and the reason a settings file does not parse.
TEST_F(Language, FailureTextsFollowTheLanguage)
{
    using platform::RegFault;
    // Path and line number are the same in every problem, so two reasons can differ only through
    // the fault, the detail or the language.
    const auto reason = [](RegFault fault, std::string detail = {}) {
        return config::RegProblemReason(platform::RegProblem{"/x.reg", 3, fault, std::move(detail)});
    };
    struct Expected {
        std::uint32_t language;
        const char* serviceNotStarted;
        const char* denied;
        const char* unknownCode;
        const char* noClosingQuote;
        const char* badByte;
    };
    // Hungarian stands at both ends, so the last round checks the way back from English as well.
    const Expected cases[] = {
        {config::kLanguageHungarian, "A szolgáltatás nincs elindítva!", "A hozzáférés megtagadva!",
         "Ismeretlen hiba: 4242!", "a szövegből hiányzik a záró idézőjel", "hibás hexadecimális bájt: „1g”"},
        {config::kLanguageEnglish, "The service has not been started!", "Access is denied!", "Unknown error 4242!",
         "text without closing quote", "bad hexadecimal byte \"1g\""},
        {config::kLanguageHungarian, "A szolgáltatás nincs elindítva!", "A hozzáférés megtagadva!",
         "Ismeretlen hiba: 4242!", "a szövegből hiányzik a záró idézőjel", "hibás hexadecimális bájt: „1g”"},
    };
    // Filled in the first, Hungarian round and read in the English one. With English first,
    // operator[] would insert empty strings and the comparison would pass without testing
    // anything.
    std::map<RegFault, std::string> hungarian;
    for (const Expected& c : cases) {
        engine::SwitchLanguage(monitor, c.language);
        EXPECT_EQ(engine::KickErrorText(1062), c.serviceNotStarted);
        EXPECT_EQ(engine::KickErrorText(5), c.denied);
        EXPECT_EQ(engine::KickErrorText(4242), c.unknownCode);
        EXPECT_EQ(reason(RegFault::TextWithoutQuote), c.noClosingQuote);
        EXPECT_EQ(reason(RegFault::BadHexByte, "1g"), c.badByte);
        // The system's own words for a file it could not read pass as they are.
        EXPECT_EQ(reason(RegFault::Unreadable, "Permission denied"), "Permission denied");
        // Every fault has a text of its own in each language.
        std::set<std::string> seen;
        // Walks the enum by number from LoneSurrogate to UnknownType; a fault placed outside these
        // two ends would not be checked. No detail is passed, so the text must stand without one.
        for (int f = int(RegFault::LoneSurrogate); f <= int(RegFault::UnknownType); ++f) {
            const std::string text = reason(RegFault(f));
            EXPECT_FALSE(text.empty()) << f;
            // insert reports false when the set already holds the text, which means two faults
            // read alike in this language.
            EXPECT_TRUE(seen.insert(text).second) << f << " " << text;
            if (c.language == config::kLanguageHungarian)
                hungarian[RegFault(f)] = text;
            else
                EXPECT_NE(text, hungarian[RegFault(f)]) << "no English text for fault " << f;
        }
    }
}

// Qt's own texts: the standard buttons of every question and button row, and
// the edit menu of a field. The Hungarian ones are what Debian's qtbase_hu.qm
// says.
struct QtTexts {
    QString yes, no, cancel, editMenu;
    // Compares the four texts together, so one expectation covers the buttons and the menu.
    bool operator==(const QtTexts&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the texts in a failure message;
// without it the struct would appear as raw bytes.
void PrintTo(const QtTexts& t, std::ostream* os)
{
    *os << "{" << t.yes.toStdString() << ", " << t.no.toStdString() << ", " << t.cancel.toStdString() << ", "
        << t.editMenu.toStdString() << "}";
}

// The box must have Yes and No and the button row Cancel: button() returns null for a standard
// button that was not added, and the result is used unchecked. The menu is created anew at each
// call and belongs to the caller, hence the unique_ptr.
QtTexts QtTextsOf(QMessageBox& box, QDialogButtonBox& buttons, QLineEdit& edit)
{
    // The menu's entries without their separators and shortcut keys.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    // Qt puts the shortcut after a tab, so an entry like "&Undo\tCtrl+Z" is kept as "&Undo". The
    // comparison then does not depend on the platform's key bindings.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            entries << a->text().section('\t', 0, 0);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            buttons.button(QDialogButtonBox::Cancel)->text(), entries.join('|')};
}

// Follows one set of widgets through all the switches and makes a fresh set after each successful
// one, because an open widget has to be told of the change while a new one simply reads the
// current translation.
TEST_F(Language, QtsOwnTextsFollowTheLanguageBothWaysInOpenAndNewWindows)
{
    // Qt's Hungarian comes from a file installed on the system, not from the test folder. Stopping
    // here names the missing package instead of failing later on every text.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(config::QtTranslationFile(config::kLanguageHungarian))))
        << config::QtTranslationFile(config::kLanguageHungarian) << " is missing: install qt6-translations-l10n";
    const QtTexts hungarian{"&Igen", "&Nem", "Mégse",
                            "&Visszavonás|Új&ra|&Kivágás|&Másolás|&Beillesztés|Törlés|Összes kijelölése"};
    const QtTexts english{"&Yes", "&No", "Cancel", "&Undo|&Redo|Cu&t|&Copy|&Paste|Delete|Select All"};

    struct Open {
        QMessageBox box;
        QDialogButtonBox buttons{QDialogButtonBox::Ok | QDialogButtonBox::Cancel};
        QLineEdit edit;
        // The buttons have to be added before Texts() asks for them.
        Open() { box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); }
        QtTexts Texts() { return QtTextsOf(box, buttons, edit); }
    };
    // The start in Hungarian (the stored language) brings Qt's Hungarian.
    MakeSetup();
    // Lives to the end of the test, so it stands for a window that was open during each switch.
    Open first;
    EXPECT_EQ(first.Texts(), hungarian);
    EXPECT_NE(config::CurrentQtTranslation(), nullptr);

    engine::SwitchLanguage(monitor, config::kLanguageEnglish);
    // Qt passes a change of translator on to the top-level widgets by posted events. Until these
    // are delivered, the widgets made earlier still carry the old texts.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first.Texts(), english) << "a window open during the switch";
    EXPECT_EQ(Open().Texts(), english) << "a window made after the switch";
    // Qt's built-in texts are English already, so English needs no translation file of Qt's and
    // none is held.
    EXPECT_EQ(config::CurrentQtTranslation(), nullptr);

    engine::SwitchLanguage(monitor, config::kLanguageHungarian);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first.Texts(), hungarian) << "a window open during the switch";
    EXPECT_EQ(Open().Texts(), hungarian) << "a window made after the switch";

    // The module of the language missing: nothing changes, Qt's texts neither.
    QFile::remove(Q(Folder() + "vardolin.ENU"));
    // The program's own module decides: as it cannot be loaded, Qt's translation must not change
    // alone, or the buttons and the rest of a window would speak two languages.
    engine::SwitchLanguage(monitor, config::kLanguageEnglish);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first.Texts(), hungarian);

    // Back to the built-in texts: Qt's own go back to English with them.
    config::SetResourceModule(nullptr);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Open().Texts(), english);
}

// Goes through the file-backed registry instead of the in-memory one: each case writes a settings
// file, opens a store on it and builds the window, which reads the settings and applies the
// language.
TEST_F(Language, StartupAppliesTheStoredLanguageFromTheRegistryFile)
{
    struct Case {
        const char* values;
        const char* title;
        std::uint32_t language;
    };
    // A dword is written in hexadecimal: 00000409 is 1033, 0000040e is 1038, and 000004d2 is 1234,
    // which ends up stored as 1033. The last case has no UserLanguage at all, just the text value
    // "Language".
    const Case cases[] = {
        {"\"UserLanguage\"=dword:00000409\n", "Settings", 1033},
        {"\"UserLanguage\"=dword:0000040e\n", "Beállítások", 1038},
        {"\"UserLanguage\"=dword:000004d2\n", "Settings", 1033},  // 1234: English
        {"\"Language\"=\"1038\"\n", "Beállítások", 1038},
    };
    const std::string file = Folder() + "registry.reg";
    const QByteArray oldEnv = qgetenv("VARDOLIN_REGISTRY");
    // Has to be set before DefaultRegistryPlaces is called below, so that the store opens this
    // test's file.
    qputenv("VARDOLIN_REGISTRY", QByteArray::fromStdString(file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        {
            QFile f(Q(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(std::string("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\n"
                                "\"ReadTimer\"=dword:00000002\n")
                        .append(c.values)
                        .c_str());
        }
        // Made anew in each round, after the file has been written and closed, so that it starts
        // from this case's contents.
        auto store = platform::MakeFileRegistry(platform::DefaultRegistryPlaces());
        // Stands in front of the harness's fake registry until the round ends. It is declared
        // after the store and therefore destroyed before it.
        platform::ScopedInstall<platform::Registry> fileStore(*store);
        MakeSetup();
        EXPECT_EQ(setup->windowTitle(), c.title);
        EXPECT_EQ(config::Settings().UserLanguage, c.language);
        EXPECT_EQ(config::Settings().ReadTimer, 2);
        // The start always loads a module, Hungarian too.
        EXPECT_NE(config::CurrentLanguageModule(), nullptr);
        // Drops the window and resets the global settings while this round's store still exists,
        // so the next case cannot pass on values left by this one. GoogleTest calls TearDown once
        // more after the test.
        TearDown();
    }
    qputenv("VARDOLIN_REGISTRY", oldEnv);
}

// Every text a window shows: its caption, labels, buttons, group titles,
// tabs, menus and grid headings, by object path.
std::map<std::string, QString> Texts(QWidget* window)
{
    std::map<std::string, QString> out;
    out[window->objectName().toStdString() + ".caption"] = window->windowTitle();
    // Widgets without an object name are numbered in the order findChildren gives them. Keys from
    // two calls therefore match only while the window keeps the same nameless children.
    int n = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const std::string key = window->objectName().toStdString() + "/" +
                                (w->objectName().isEmpty() ? "#" + std::to_string(n++) : w->objectName().toStdString());
        // The first type that fits decides. A button without text, such as one with just an icon,
        // gets no entry; a tab widget or a grid gives one entry for each tab or column.
        if (auto* l = qobject_cast<QLabel*>(w))
            out[key] = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            out[key] = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            out[key] = g->title();
        else if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                out[key + ".tab" + std::to_string(i)] = t->tabText(i);
        else if (auto* v = qobject_cast<QTableView*>(w))
            for (int c = 0; c < v->model()->columnCount(); ++c)
                out[key + ".head" + std::to_string(c)] = v->model()->headerData(c, Qt::Horizontal).toString();
    }
    if (auto* m = qobject_cast<QMainWindow*>(window)) {
        // Counts just the actions that have a text, so an action that lost its text in one
        // language would shift the numbers of those after it.
        int i = 0;
        for (QAction* a : m->findChildren<QAction*>())
            if (!a->text().isEmpty())
                out[window->objectName().toStdString() + "/action" + std::to_string(i++)] = a->text();
    }
    return out;
}

// Holds the program's windows together, built around one main window. The others are Qt children
// of the main window as well as held by unique_ptr, so the order in which they are destroyed
// matters.
class AllWindows : public Language {
protected:
    fakes::FakeEventLog eventLog;
    platform::ScopedInstall<platform::EventLog> e{eventLog};
    std::unique_ptr<ui::MainWindow> main;
    std::unique_ptr<ui::AboutWindow> about;
    std::unique_ptr<ui::OpenFilesWindow> files;
    std::unique_ptr<log::LogViewWindow> logView;

    // The main window exists before the settings window, whose construction applies the stored
    // language; it must therefore follow a change, while the three windows made later start in
    // that language.
    void Create()
    {
        main = std::make_unique<ui::MainWindow>(monitor);
        // No poll runs here: the windows' texts are all this test looks at.
        main->tmrSession->stop();
        // Stands in for the real poll, should a test start the timer again.
        main->PollFunction = [] { return false; };
        ui::Windows().Main = main.get();
        setup = std::make_unique<config::SettingsWindow>(monitor, main.get());
        main->FollowSettingsWindow(*setup);
        setup->SetDialogs(&setupDialogs);
        // The table keeps plain pointers and owns nothing; TearDown clears it once the windows are
        // gone.
        ui::Windows().Setup = setup.get();
        about = std::make_unique<ui::AboutWindow>(main.get());
        files = std::make_unique<ui::OpenFilesWindow>(monitor, main.get());
        logView = std::make_unique<log::LogViewWindow>(main.get());
        QCoreApplication::sendPostedEvents();
    }
    void TearDown() override
    {
        // Children before the parent: were main destroyed first, Qt would delete the other windows
        // with it and their unique_ptrs would delete them a second time.
        logView.reset();
        files.reset();
        about.reset();
        setup.reset();
        main.reset();
        ui::Windows() = ui::AppWindows{};
        Language::TearDown();
    }
    std::map<std::string, QString> AllTexts()
    {
        about->FormActivate();  // its lines follow the language at each showing
        // Each key begins with its window's object name, which keeps the windows apart; merge
        // leaves an entry alone if its key is already there.
        std::map<std::string, QString> all;
        for (QWidget* w :
             std::initializer_list<QWidget*>{main.get(), setup.get(), about.get(), files.get(), logView.get()})
            all.merge(Texts(w));
        return all;
    }
};

// Takes the texts of all windows in Hungarian, switches by the menu actions and compares text by
// text, so a caption that the switch forgets is reported by its key.
TEST_F(AllWindows, EveryWindowSpeaksEnglishAfterASwitchAndHungarianAfterTheSwitchBack)
{
    Create();
    // Rows of data that a change of headings must not disturb; they are counted again after each
    // switch.
    config::PortTable().AddRow({"21", "ftp", "files"});
    config::PortTable().AddRow({"25", "smtp", ""});
    config::ExceptionTable().AddRow({"PC1", "10.0.0.1"});
    const std::map<std::string, QString> hungarian = AllTexts();
    ASSERT_EQ(hungarian.at("Setup.caption"), "Beállítások");

    main->englishAction->trigger();
    const std::map<std::string, QString> english = AllTexts();

    // Texts that read the same in both languages.
    const std::set<QString> same = {"Vardolin",     "&OK",      "&Info", "0/0 - Vardolin", "Computer",
                                    "User / Ports", "Time",     "Opens", "Conns",          "Open ID",
                                    "File Path",    "UserName", ""};
    // Equal sizes here and the lookup of every English key below together show that both maps have
    // the same keys, so no text came or went with the language.
    ASSERT_EQ(english.size(), hungarian.size());
    for (const auto& [key, text] : english) {
        ASSERT_EQ(hungarian.count(key), 1u) << key;
        // The exemption goes by the Hungarian text and not by the key, so a text added to the list
        // is excused in every place where it appears.
        if (same.count(hungarian.at(key)) == 0) {
            EXPECT_NE(text, hungarian.at(key)) << key << " stayed Hungarian";
        }
    }
    EXPECT_EQ(english.at("Setup.caption"), "Settings");
    EXPECT_EQ(english.at("About.caption"), "About Vardolin");
    EXPECT_EQ(english.at("LogView/btnRendben"), "&Close");
    EXPECT_EQ(english.at("Setup/sgPort.head0"), "Port number");
    EXPECT_EQ(english.at("Setup/sgRobinson.head1"), "Address");
    EXPECT_EQ(english.at("About/lblcName"), "PC name:  TESTHOST");
    EXPECT_TRUE(main->englishAction->isChecked());
    EXPECT_FALSE(main->hungarianAction->isChecked());
    // The grids keep their rows.
    ASSERT_EQ(setup->portCells->rowCount(), 2);
    EXPECT_EQ(setup->portCells->index(1, 1).data().toString(), "smtp");
    EXPECT_EQ(setup->exceptionCells->rowCount(), 1);

    main->hungarianAction->trigger();
    // The whole map is compared, so even the texts excused above must come back unchanged.
    EXPECT_EQ(AllTexts(), hungarian);
    EXPECT_TRUE(main->hungarianAction->isChecked());
    EXPECT_FALSE(main->englishAction->isChecked());
    EXPECT_EQ(setup->portCells->rowCount(), 2);

    // The language already current: loaded and applied again, rows kept.
    QTranslator* before = config::CurrentLanguageModule();
    main->hungarianAction->trigger();
    // Just the addresses are compared. The older pointer must not be followed here, since the
    // module it named may be gone.
    EXPECT_NE(config::CurrentLanguageModule(), before);
    EXPECT_EQ(AllTexts(), hungarian);
    EXPECT_EQ(setup->portCells->rowCount(), 2);
    EXPECT_EQ(setup->exceptionCells->rowCount(), 1);
}

}  // namespace

namespace {

TEST_F(AllWindows, AnEnglishStartTurnsTheMainWindowEnglishAndTheWindowsAfterItAreBuiltSo)
{
    // Must come before Create, as the stored language is read while the settings window is being
    // built.
    registry.Put(vardolin::testing::kProduct, "UserLanguage", platform::RegDword(config::kLanguageEnglish));
    Create();
    EXPECT_EQ(main->setupAction->text(), "&Preferences");
    EXPECT_TRUE(main->englishAction->isChecked());
    EXPECT_FALSE(main->hungarianAction->isChecked());
    EXPECT_EQ(setup->windowTitle(), "Settings");
    EXPECT_EQ(about->windowTitle(), "About Vardolin");
    EXPECT_EQ(logView->windowTitle(), "View log");
    // Applying the language at the start must not leave polling paused.
    EXPECT_FALSE(monitor.PollPaused);
}

TEST_F(AllWindows, SaveSetsThePollIntervalAndLeavesTheTimerRunningOrStoppedAsItWas)
{
    Create();
    setup->FormActivate();
    for (bool running : {false, true}) {
        // Puts the timer into the state that saving has to preserve. Each round enters another
        // number of seconds, 5 giving 5000 ms and 7 giving 7000 ms, so the second cannot pass on
        // the interval left by the first.
        running ? main->tmrSession->start() : main->tmrSession->stop();
        setup->mskTimer->setText(running ? "7" : "5");
        setup->SaveClick();
        EXPECT_EQ(main->tmrSession->interval(), running ? 7000 : 5000);
        EXPECT_EQ(main->tmrSession->isActive(), running);
    }
}

TEST_F(AllWindows, SavingTheIntervalZeroStopsThePolls)
{
    Create();
    int polls = 0;
    // Replaces the stub from Create with one that counts.
    main->PollFunction = [&] {
        ++polls;
        return false;
    };
    setup->FormActivate();
    // The timer runs when zero is saved, so the test shows that saving stops it and not merely
    // that it was never started.
    main->tmrSession->start();
    setup->mskTimer->setText("0");
    setup->SaveClick();
    ASSERT_EQ(config::Settings().ReadTimer, 0);
    QElapsedTimer waited;
    waited.start();
    // A QTimer with interval zero fires on every pass of the event loop, so a timer left running
    // would poll many times within these 100 ms.
    while (waited.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(polls, 0);
}

}  // namespace

namespace {

// The access key of a caption ("&Tallóz" -> "t"), "" when it has none.
QString AccessKey(const QString& text)
{
    // mnemonic() turns "&Tallóz" into Alt+T; key() then drops the Alt and the result is "t". A
    // caption without a single "&" mark gives an empty sequence, which has no first key to read.
    const QKeySequence k = QKeySequence::mnemonic(text);
    if (k.isEmpty())
        return {};
    return QKeySequence(k[0].key()).toString().toLower();
}

// The captions that are in sight together, each with the controls' names.
using KeyGroup = std::map<QString, std::set<QString>>;  // access key -> captions

// The marks are removed and the captions kept in a set, so several buttons with the same caption
// count once. Two different captions under one key make a set of two, which is the clash the test
// looks for.
void AddCaption(KeyGroup& group, const QString& caption)
{
    const QString key = AccessKey(caption);
    if (!key.isEmpty())
        group[key].insert(QString(caption).remove(QLatin1Char('&')));
}

// The captions under root that show when root does.
void AddControls(KeyGroup& group, QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if root did, so windows and pages that
        // are not on screen can be examined too. Controls hidden on their own account are left
        // out.
        if (!w->isVisibleTo(root))
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            AddCaption(group, b->text());
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            AddCaption(group, l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            AddCaption(group, g->title());
    }
}

void AddMenu(KeyGroup& group, const QList<QAction*>& actions)
{
    for (QAction* a : actions)
        if (a->isVisible() && !a->isSeparator())
            AddCaption(group, a->text());
}

// Sorts the captions into groups that can be in sight at the same time and demands one caption per
// key within each. The same key in two separate groups is allowed.
TEST_F(AllWindows, NoTwoDifferentControlsInSightShareAnAccessKeyInEitherLanguage)
{
    Create();
    // The checks at the end address pages by index, so a page added or removed should stop the
    // test here.
    ASSERT_EQ(setup->PcSetup->count(), 6);
    for (const std::uint32_t language : {config::kLanguageHungarian, config::kLanguageEnglish}) {
        engine::SwitchLanguage(monitor, language);
        std::map<std::string, KeyGroup> groups;
        // The bar's titles form a group of their own, apart from the entries inside the menus.
        groups["main menu bar"] = {};
        AddMenu(groups["main menu bar"], main->menuBar()->actions());
        // Each menu on its own (the pop-up menu has no title); Qt's own
        // overflow menu of the bar only repeats the bar.
        int menus = 0;
        for (QMenu* m : main->findChildren<QMenu*>()) {
            if (qobject_cast<QMenuBar*>(m->parent()) && !main->menuBar()->actions().contains(m->menuAction()))
                continue;
            // The running number keeps menus without a title, or with the same one, from falling
            // into one group.
            AddMenu(groups["main menu " + std::to_string(menus++) + " " + m->title().toStdString()], m->actions());
        }
        EXPECT_EQ(menus, 5);  // Műveletek, Beállítások, Nyelv, the pop-up, the tray icon's
        for (int page = 0; page < setup->PcSetup->count(); ++page) {
            // The three buttons and all the tab titles are added to each page's group, because
            // they stay in sight whichever page is open.
            KeyGroup& g = groups["settings page " + setup->PcSetup->tabText(page).toStdString()];
            AddControls(g, setup->PcSetup->widget(page));
            for (QPushButton* b : {setup->saveButton, setup->btnDefault, setup->cancelButton})
                AddCaption(g, b->text());
            for (int tab = 0; tab < setup->PcSetup->count(); ++tab)
                AddCaption(g, setup->PcSetup->tabText(tab));
        }
        AddControls(groups["about"], about.get());
        AddControls(groups["open files"], files.get());
        AddControls(groups["log view"], logView.get());

        int keys = 0;
        for (const auto& [where, group] : groups)
            for (const auto& [key, captions] : group) {
                ++keys;
                EXPECT_EQ(captions.size(), 1u)
                    << "language " << language << ", " << where << ": Alt+" << key.toStdString() << " is "
                    << QStringList(captions.begin(), captions.end()).join(" / ").toStdString();
            }
        // The walk saw the windows' keys: a menu, the pages, the buttons.
        EXPECT_GE(groups.size(), 12u);
        // Lower bounds, so that a walk which found no controls cannot pass for one without
        // clashes. Fifteen groups are filled in all: the bar, five menus, six pages and three
        // other windows.
        EXPECT_GE(keys, 40);
        const KeyGroup& sounds = groups.at("settings page " + setup->PcSetup->tabText(4).toStdString());
        EXPECT_EQ(sounds.size(), 3u);  // save, back, and the four like browse buttons
        const KeyGroup& other = groups.at("settings page " + setup->PcSetup->tabText(2).toStdString());
        // Shows that the check box was in the walk: hidden on its page, it would have been skipped
        // and its key not compared with the others.
        EXPECT_EQ(other.count(AccessKey(setup->ChkStartup->text())), 1u);
    }
    // Relies on English being the last language of the loop above.
    EXPECT_EQ(setup->ChkStartup->text(), "Start when a user &logs in to the desktop.");
    engine::SwitchLanguage(monitor, config::kLanguageHungarian);
    EXPECT_EQ(setup->ChkStartup->text(), "&Induljon, amikor egy felhasználó bejelentkezik az asztalra.");
}

}  // namespace
