#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace vardolin::ui {

// The About window: product name, version, the program's credit lines and
// this computer's name and address, worked out anew at every activation.
// Fixed in size, as large as its texts need in the font it is drawn in.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // Fills the version, name and address lines (also run on activation).
    void FormActivate();

    // The window's look: this size, unless the texts in the font at hand
    // need more.
    static constexpr QSize kDesignedSize{279, 173};

    QFrame* pnlInfo = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblAuthors = nullptr;
    QLabel* lblPurpose = nullptr;
    QLabel* lblLicence = nullptr;
    QLabel* exceptionNameLabel = nullptr;
    QLabel* exceptionAddressLabel = nullptr;
    QPushButton* okButton = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RetranslateUi();
    // Sizes the window from its texts and its font, after every change of
    // either; the size stays fixed between.
    void FitToTexts();
};

}  // namespace vardolin::ui
