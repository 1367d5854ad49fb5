#pragma once
// The one application object of the settings window's test program.
#include <QApplication>

namespace vardolin::testing {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "unit_setupwindow";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace vardolin::testing
