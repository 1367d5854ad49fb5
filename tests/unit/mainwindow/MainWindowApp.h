#pragma once
// The one application object of the main window's test program, with the
// program's own settings store.
#include <QTemporaryDir>
#include <QtGlobal>

#include "ui/widgets/Application.h"

namespace vardolin::testing {

// The settings store of the whole test program: a file of its own.
inline QString RegistryFile()
{
    static QTemporaryDir dir;
    return dir.path() + "/registry.reg";
}

inline ui::Application& App()
{
    static const bool env = [] {
        qputenv("VARDOLIN_REGISTRY", RegistryFile().toUtf8());
        return true;
    }();
    (void)env;
    static int argc = 1;
    static char name[] = "unit_mainwindow";
    static char* argv[] = {name, nullptr};
    static ui::Application* app = new ui::Application(argc, argv);
    return *app;
}

}  // namespace vardolin::testing
