// An X server of the test's own for the whole program: Xvfb on the display
// number it picks (-displayfd), openbox on it for real window frames; the Qt
// application connects to it and is gone before the server stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Screens.h"
#include "support/XServerStartLock.h"
#include "ui/widgets/Application.h"

namespace vardolin::screens {

std::string& DisplayError()
{
    static std::string why;
    return why;
}

}  // namespace vardolin::screens

namespace {

// Ends a child by its PID: a polite request first, then the kill.
void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// The window manager is up when it has set its check window on the root.
bool WindowManagerRuns(const std::string& display, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < boundMs) {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display));
        xprop.setProcessEnvironment(env);
        xprop.start("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        if (xprop.waitForFinished(boundMs) && xprop.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (listing)
        return RUN_ALL_TESTS();

    QProcess xvfb, openbox;
    std::string display;
    // Held until openbox runs: X servers that start together race for
    // their keymap.
    vardolin::testsupport::XServerStartLock starting;
    xvfb.setProgram(QStringLiteral("/usr/bin/Xvfb"));
    // A number of its own: Xvfb's own pick (-displayfd alone) is :0 for
    // every one in this network namespace.
    xvfb.setArguments({QStringLiteral(":%1").arg(vardolin::testsupport::FreeDisplayNumber()), "-displayfd", "1",
                       "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start();
    if (!xvfb.waitForStarted(5000)) {
        vardolin::screens::DisplayError() = "Xvfb did not start: " + xvfb.errorString().toStdString();
    } else {
        // Xvfb writes the display number once it accepts connections.
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < 120000 && xvfb.state() == QProcess::Running)
            if (xvfb.waitForReadyRead(500))
                out += xvfb.readAllStandardOutput();
        if (!out.contains('\n'))
            vardolin::screens::DisplayError() = "Xvfb gave no display number: " +
                                                xvfb.readAllStandardError().toStdString();
        else
            display = ":" + out.trimmed().toStdString();
    }

    int rc = 1;
    if (!display.empty()) {
        qputenv("DISPLAY", QByteArray::fromStdString(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        openbox.setProgram(QStringLiteral("/usr/bin/openbox"));
        openbox.setArguments({"--sm-disable"});
        openbox.start();
        if (!openbox.waitForStarted(60000) || !WindowManagerRuns(display, 120000))
            vardolin::screens::DisplayError() = "openbox did not start";
        starting.Release();
        {
            // The program's own application object: its font is every
            // window's.
            auto app = std::make_unique<vardolin::ui::Application>(argc, argv);
            QCoreApplication::processEvents();
            rc = RUN_ALL_TESTS();
        }
        Stop(openbox);
    } else {
        starting.Release();
        rc = RUN_ALL_TESTS();  // every test reports why there is no display
    }
    Stop(xvfb);
    return rc;
}
