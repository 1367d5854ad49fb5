#pragma once
// Small controls of the settings window: the masked number field and the
// colour shape.
#include <QColor>
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <string>

namespace vardolin::config {

// A number field with one required digit followed by optional ones, as the
// masks "099" and "09" ask. Only digits can be typed; a deleted digit leaves
// a blank in its place, so "1_5" can happen and must not pass as 15. The
// field refuses to give up the focus while its first digit is missing.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    NumberField(int optionalDigits, QWidget* parent = nullptr);

    void SetNumber(std::int64_t value);
    bool HasFirstDigit() const;
    // The text as the field holds it, a blank for every empty position,
    // trailing blanks dropped ("1 5" for "1_5", "4" for "4__").
    std::string MaskText() const;
    // MaskText as a number; throws log::EConvertError when it is none.
    std::int32_t Number() const;
    // True when the first digit is there. Otherwise the field takes the
    // focus back and, once, beeps and reports the invalid input.
    bool ValidateOrRefuse();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString textAtEntry_;
    bool refusalPending_ = false;
    bool refocusing_ = false;
};

// A rectangle filled with a colour, with a thin black border.
class ColourSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColourSwatch(QWidget* parent = nullptr);
    void SetColor(const QColor& c);
    QColor Color() const { return color_; }
    QSize sizeHint() const override { return {65, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
};

// Settings colours are 0x00BBGGRR.
QColor FromColorRef(std::uint32_t bgr);
std::uint32_t ToColorRef(const QColor& c);

}  // namespace vardolin::config
