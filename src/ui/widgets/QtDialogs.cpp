#include "ui/widgets/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace vardolin::ui {

int QtDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    using platform::MB_ICONERROR;
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    // Texts written for Windows break lines with "\n\r"; show them as one break.
    QString body = QString::fromStdString(text);
    body.replace(QLatin1String("\n\r"), QLatin1String("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setText(body);
    switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case platform::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case platform::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case platform::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    const bool second = (flags & platform::MB_DEFBUTTON2) != 0;
    switch (flags & platform::MB_TYPEMASK) {
    case platform::MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
        break;
    case platform::MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::Cancel : QMessageBox::Ok);
        break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return platform::IDYES;
    case QMessageBox::No: return platform::IDNO;
    case QMessageBox::Cancel: return platform::IDCANCEL;
    default: return platform::IDOK;
    }
}

}  // namespace vardolin::ui
