#include "ui/widgets/Application.h"

#include <exception>

#include "engine/Errors.h"

namespace vardolin::ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        engine::ReportError(e.what());
    } catch (...) {
        engine::ReportError("Unknown error");
    }
    return false;
}

}  // namespace vardolin::ui
