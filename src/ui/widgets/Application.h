#pragma once
// The application object. An error that escapes an event handler ends in the
// program's general error report (a message box with its text) and the
// program carries on, instead of ending. It also gives every window the
// program's one font.
#include <QApplication>
#include <QFont>

namespace vardolin::ui {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The font of every window: "MS Sans Serif" at 11 pixels (8 points), the
// font the windows' layouts were drawn for, not the desktop's text size.
// Set on the application, so no window sets a font of its own.
QFont ProgramFont();

}  // namespace vardolin::ui
