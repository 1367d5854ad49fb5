// The windows' text-holding heights come from the font they are drawn in:
// the About window and the grids' rows hold their texts whole in two font
// families and at a taller size, and keep the designed size where the
// texts fit it.
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QHeaderView>
#include <QTableView>

#include "MainWindowFixture.h"
#include "ui/widgets/AboutWindow.h"

namespace vardolin::testing {
namespace {

struct FontCase {
    const char* family;
    // Pixels, not points, so the font's size does not depend on the screen's resolution.
    int pixelSize;
};

class FontMetrics : public MainWindowTest, public ::testing::WithParamInterface<FontCase> {
protected:
    QFont before_;
    void SetUp() override
    {
        // Goes first: it creates the application object that the font calls below need. The
        // windows it makes still have the old font, so they are built again further down.
        MainWindowTest::SetUp();
        if (!QFontDatabase::hasFamily(QString::fromUtf8(GetParam().family)))
            GTEST_SKIP() << GetParam().family << " is not installed (fonts-dejavu-core, fonts-liberation)";
        before_ = QApplication::font();
        QFont f(QString::fromUtf8(GetParam().family));
        f.setPixelSize(GetParam().pixelSize);
        QApplication::setFont(f);
        // The windows are made in the font under test.
        files.reset();
        // The assignment destroys the old main window, so the pointers in Windows() have to be set
        // again. The open files window was made with the old one as its argument and is therefore
        // dropped beforehand.
        main = std::make_unique<ui::MainWindow>(monitor);
        ui::Windows().Main = main.get();
        files = std::make_unique<ui::OpenFilesWindow>(monitor, main.get());
        ui::Windows().Files = files.get();
    }
    void TearDown() override
    {
        // The windows are destroyed before the font goes back, so the change does not reach them.
        MainWindowTest::TearDown();
        QApplication::setFont(before_);
    }
};

// Gives one line for each label whose text needs more room than its contents rectangle has; an
// empty result means that all fit. Tests compare it with an empty vector so that a failure prints
// the lines.
std::vector<std::string> Clipped(QWidget& window)
{
    std::vector<std::string> faults;
    for (QLabel* l : window.findChildren<QLabel*>()) {
        // Labels of a window not yet shown count as invisible, so the caller has to show it first
        // or nothing is measured.
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        const QFontMetrics fm = l->fontMetrics();
        // Without the single-line flag, line breaks count: the width is that of the widest line,
        // the height that of all lines together.
        const QSize need = fm.size(0, l->text());
        if (need.width() > l->contentsRect().width() || need.height() > l->contentsRect().height())
            faults.push_back(l->objectName().toStdString() + " needs " + std::to_string(need.width()) + "x" +
                             std::to_string(need.height()) + ", has " + std::to_string(l->contentsRect().width()) +
                             "x" + std::to_string(l->contentsRect().height()));
    }
    return faults;
}

TEST_P(FontMetrics, AboutWindowHoldsItsTextsAfterEveryChange)
{
    ui::AboutWindow about(main.get());
    about.show();
    QApplication::processEvents();
    EXPECT_EQ(Clipped(about), std::vector<std::string>{});
    EXPECT_GE(about.width(), ui::AboutWindow::kDesignedSize.width());
    EXPECT_GE(about.height(), ui::AboutWindow::kDesignedSize.height());
    EXPECT_EQ(about.minimumSize(), about.maximumSize());  // fixed, as designed
    // A longer name at the next opening: the window grows to it.
    const QSize first = about.size();
    about.hide();
    // Changed while the window is hidden, so the growth checked below can only come from the
    // second show.
    resolver.hostname = "a-computer-with-a-much-longer-name-than-the-window-was-laid-out-for";
    about.show();
    QApplication::processEvents();
    EXPECT_EQ(Clipped(about), std::vector<std::string>{});
    EXPECT_GT(about.width(), first.width());
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    about.hide();
}

TEST_P(FontMetrics, GridRowsAndHeadersHoldALineOfTheirFont)
{
    main->resize(400, 200);
    main->show();
    // The rows are needed by the rowHeight(0) check at the end.
    Fill({{"PC7", "anna", "01:02:03", 1, false}, {"PC8", "bela", "00:00:01", 0, true}});
    QApplication::processEvents();
    for (QTableView* grid : {main->sessionGrid, files->fileGrid}) {
        EXPECT_GE(grid->verticalHeader()->defaultSectionSize(), grid->fontMetrics().height() + 2)
            << grid->objectName().toStdString();
        EXPECT_GE(grid->horizontalHeader()->height(), grid->horizontalHeader()->fontMetrics().height() + 2)
            << grid->objectName().toStdString();
        // The designed 16 pixels stay wherever a line fits in them.
        if (grid->fontMetrics().height() + 3 <= 16) {
            // Holds for lines up to 13 pixels high (13 + 3 = 16). A 14 pixel line only has to meet
            // the minimum above, 14 + 2 = 16.
            EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);
        }
    }
    // A row can have a height of its own apart from the default, so a real one is measured too.
    EXPECT_GE(main->sessionGrid->rowHeight(0), main->sessionGrid->fontMetrics().height() + 2);
}

TEST_P(FontMetrics, TheOpenFilesButtonHoldsItsCaption)
{
    files->show();
    QApplication::processEvents();
    QPushButton* b = files->okButton;
    const QFontMetrics fm = b->fontMetrics();
    EXPECT_GE(b->height(), fm.height() + 4);
    EXPECT_GE(b->width(), fm.horizontalAdvance(QStringLiteral("Bezár")) + 8);
    EXPECT_GE(b->width(), 75);
    EXPECT_GE(b->height(), 24);
    files->hide();
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontMetrics,
                         ::testing::Values(FontCase{"DejaVu Sans", 11}, FontCase{"Liberation Sans", 11},
                                           FontCase{"DejaVu Sans", 22}, FontCase{"Liberation Sans", 22}),
                         [](const auto& info) {
                             // Test names may not hold blanks, so "DejaVu Sans" at 11 becomes
                             // DejaVuSans11. The size keeps the two cases of a family apart, as
                             // names must be unique.
                             std::string name = std::string(info.param.family) + std::to_string(info.param.pixelSize);
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

}  // namespace
}  // namespace vardolin::testing
