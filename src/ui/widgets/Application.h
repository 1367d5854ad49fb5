#pragma once
// The application object. An error that escapes an event handler ends in the
// program's general error report (a message box with its text) and the
// program carries on, instead of ending.
#include <QApplication>

namespace vardolin::ui {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vardolin::ui
