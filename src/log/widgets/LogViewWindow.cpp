/*
 * Shows the run's log file in a read-only dialog and reads it again when the window becomes
 * active. Showing and activation both lead to FormActivate, which loads the whole file or hands
 * the error to Report. Two flags keep one opening or one error box from causing a second load:
 * activating_ covers the time the box is up, skipActivation_ the activation still to come.
 */
#include "log/widgets/LogViewWindow.h"

#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "config/Settings.h"
#include "log/Errors.h"
#include "log/Log.h"

namespace vardolin::log {

LogViewWindow::LogViewWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogView"));
    // Caption and close box only: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    reLogView = new QPlainTextEdit(this);
    reLogView->setObjectName(QStringLiteral("reLogView"));
    reLogView->setReadOnly(true);
    reLogView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    reLogView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reLogView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reLogView->setPlainText(QString());

    okButton = new QPushButton(this);
    okButton->setObjectName(QStringLiteral("btnRendben"));
    okButton->resize(75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    // The captions go in first because the button's size hint, taken next, depends on its text.
    RetranslateUi();
    // Wide enough for its caption in either language, never below 75 by 25.
    okButton->resize(okButton->sizeHint().expandedTo(QSize(75, 25)));
    // 8 pixels on each side of the button and at least 40 for the text: a 75 by 25 button gives 91
    // by 81.
    setMinimumSize(okButton->width() + 16, okButton->height() + 16 + 40);
    resize(397, 191);
    ApplyLayout();
    okButton->setFocus();
}

void LogViewWindow::RetranslateUi()
{
    setWindowTitle(tr("Log megtekintés"));
    okButton->setText(tr("&Bezár"));
}

void LogViewWindow::ApplyLayout()
{
    const int h = height();
    const int w = width();
    // At 397 by 191 with a 75 by 25 button, the text is 150 pixels high and the button sits at
    // (161, 158).
    reLogView->setGeometry(0, 0, w, std::max(0, h - okButton->height() - 16));
    okButton->move((w - okButton->width()) / 2, h - okButton->height() - 8);
}

void LogViewWindow::FormActivate()
{
    const std::string path = LogFilePath();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        Report(f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a partly
    // read file from a whole one.
    if (f.error() != QFileDevice::NoError) {
        Report(f.errorString());
        return;
    }
    // Log lines end in CR LF; the text control wants bare line breaks.
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    reLogView->setPlainText(text);
    ApplyLayout();
}

void LogViewWindow::Report(const QString& error)
{
    activating_ = true;
    log::ReportError(error.toStdString());
    activating_ = false;
    // An activation is still to come only if the window is visible but not active; otherwise the
    // flag would drop a real reload.
    skipActivation_ = isVisible() && !isActiveWindow();
}

void LogViewWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        RetranslateUi();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activating_) {
        if (skipActivation_)
            skipActivation_ = false;
        else
            FormActivate();
    }
    QDialog::changeEvent(event);
}

void LogViewWindow::showEvent(QShowEvent* event)
{
    // Loaded at each opening, even where the window manager does not hand
    // the window the activation.
    QDialog::showEvent(event);
    FormActivate();
    if (!isActiveWindow())
        skipActivation_ = true;
}

void LogViewWindow::hideEvent(QHideEvent* event)
{
    // A skip whose activation never came would otherwise swallow a reload after the next opening.
    skipActivation_ = false;
    QDialog::hideEvent(event);
}

void LogViewWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ApplyLayout();
}

}  // namespace vardolin::log
