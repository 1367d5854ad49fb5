#include "ui/widgets/Application.h"

#include <exception>

#include "log/Errors.h"

namespace vardolin::ui {

QFont ProgramFont()
{
    // The designed face is rarely on a Linux desktop; the nearest narrow sans
    // faces keep the designed widths readable.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Without a class name this replaces the platform's per-class fonts
    // (menus, headers) too: one rule for every control.
    QApplication::setFont(ProgramFont());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        log::ReportError(e.what());
    } catch (...) {
        log::ReportError("Unknown error");
    }
    return false;
}

}  // namespace vardolin::ui
