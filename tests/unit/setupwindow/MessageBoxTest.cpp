// The window message box: which button Enter presses.
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "App.h"
#include "platform/Dialogs.h"
#include "ui/widgets/QtDialogs.h"

using namespace vardolin;

// Each case opens a real modal box, presses Enter and compares the returned button. Without
// MB_DEFBUTTON2 that is the first button, with it the second.
TEST(QtMessageBox, EnterPressesTheDefaultButtonTheFlagsName)
{
    vardolin::testing::App();
    struct Case {
        unsigned flags;
        int answer;
    };
    const Case cases[] = {
        {platform::MB_YESNO, platform::IDYES},
        {platform::MB_YESNO | platform::MB_DEFBUTTON2, platform::IDNO},
        {platform::MB_OKCANCEL, platform::IDOK},
        {platform::MB_OKCANCEL | platform::MB_DEFBUTTON2, platform::IDCANCEL},
    };
    for (const Case& c : cases) {
        bool pressed = false;
        // MessageBox blocks until it is answered, so the key press is queued beforehand and runs
        // inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                QTest::keyClick(box, Qt::Key_Return);
                pressed = true;
            }
        });
        ui::QtDialogs dialogs;
        EXPECT_EQ(dialogs.MessageBox("Sure?", "Vardolin", c.flags | platform::MB_ICONQUESTION), c.answer) << c.flags;
        // Shows that the answer came from the key press and not from a box that was never found.
        EXPECT_TRUE(pressed) << c.flags;
    }
}
