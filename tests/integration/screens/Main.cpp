// An X server of the test's own for the whole program (support/XServer.h:
// Xvfb with openbox owning its screen, for real window frames); the Qt
// application connects to it and is gone before the server stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

#include "Screens.h"
#include "support/TempFolder.h"
#include "support/XServer.h"
#include "ui/widgets/Application.h"

namespace vardolin::screens {

std::string& DisplayError()
{
    static std::string why;
    return why;
}

}  // namespace vardolin::screens

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (listing)
        return RUN_ALL_TESTS();

    int rc = 1;
    {
        // Its own X server with openbox owning the screen, or the reason
        // there is none, which every test then reports.
        vardolin::testsupport::TempFolder folder("vardolin-screens-x");
        std::unique_ptr<vardolin::testsupport::XServer> server;
        if (folder.Path().empty()) {
            vardolin::screens::DisplayError() = "no temporary folder for the X server";
        } else {
            server = std::make_unique<vardolin::testsupport::XServer>(
                folder.Path(), vardolin::testsupport::XServerOptions{"1280x1024x24", {"--sm-disable"}});
            if (!server->Ok())
                vardolin::screens::DisplayError() = server->Why();
        }
        if (server && server->Ok()) {
            qputenv("DISPLAY", QByteArray::fromStdString(server->Name()));
            qputenv("QT_QPA_PLATFORM", "xcb");
            // The program's own application object: its font is every
            // window's. Gone before the server stops.
            auto app = std::make_unique<vardolin::ui::Application>(argc, argv);
            QCoreApplication::processEvents();
            rc = RUN_ALL_TESTS();
        } else {
            rc = RUN_ALL_TESTS();
        }
    }
    return rc;
}
