#include "config/widgets/SetupControls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "config/IntText.h"
#include "log/Errors.h"
#include "res/SetupTexts.h"
#include "res/Texts.h"

namespace vardolin::config {

NumberField::NumberField(int optionalDigits, QWidget* parent) : QLineEdit(parent)
{
    // Qt's mask letters: 9 a required digit, 0 an optional one.
    setInputMask(QStringLiteral("9") + QString(optionalDigits, QLatin1Char('0')) + QStringLiteral(";_"));
}

void NumberField::SetNumber(std::int64_t value) { setText(QString::number(value)); }

bool NumberField::HasFirstDigit() const
{
    const QString shown = displayText();
    return !shown.isEmpty() && shown[0].isDigit();
}

std::string NumberField::MaskText() const
{
    QString shown = displayText();
    shown.replace(QLatin1Char('_'), QLatin1Char(' '));
    while (shown.endsWith(QLatin1Char(' ')))
        shown.chop(1);
    return shown.toStdString();
}

std::int32_t NumberField::Number() const { return StrToInt(MaskText()); }

bool NumberField::ValidateOrRefuse()
{
    if (HasFirstDigit())
        return true;
    if (refusalPending_)
        return false;
    refusalPending_ = true;
    // Taken back after the focus change has finished, or the widget that
    // is getting the focus would take it again.
    QTimer::singleShot(0, this, [this] {
        refusalPending_ = false;
        if (!isVisible() || HasFirstDigit())
            return;
        // Taking the focus back is no new entry: Escape must still bring
        // back the text from before the digit went missing.
        refocusing_ = true;
        setFocus(Qt::OtherFocusReason);
        refocusing_ = false;
        selectAll();
        QApplication::beep();
        log::ReportError(res::Tr(res::sInvalidInput));
    });
    return false;
}

void NumberField::focusInEvent(QFocusEvent* event)
{
    if (!refocusing_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        textAtEntry_ = text();
    QLineEdit::focusInEvent(event);
}

void NumberField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Another window or a menu taking the focus is no leaving of the field.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        ValidateOrRefuse();
}

void NumberField::keyPressEvent(QKeyEvent* event)
{
    // Escape abandons the changes made since the field got the focus; only
    // an unchanged field lets it through to close the window.
    if (event->key() == Qt::Key_Escape && text() != textAtEntry_) {
        setText(textAtEntry_);
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

ColourSwatch::ColourSwatch(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 16); }

void ColourSwatch::SetColor(const QColor& c)
{
    color_ = c;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color_);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QColor FromColorRef(std::uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

std::uint32_t ToColorRef(const QColor& c)
{
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
}

}  // namespace vardolin::config
