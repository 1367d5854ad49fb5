#pragma once
// OpenFilesWindow: the open files of one user (or computer) or of all, from
// LiveFiles, refreshed by every poll tick and whenever the window becomes
// active.
#include <QDialog>

class QPushButton;
class QTableView;

namespace vardolin::engine {
class Monitor;
class FileTable;
}  // namespace vardolin::engine

namespace vardolin::ui {

class StringGridModel;

class OpenFilesWindow : public QDialog {
    Q_OBJECT
public:
    // Lists the open files of this monitor.
    explicit OpenFilesWindow(engine::Monitor& monitor, QWidget* parent = nullptr);

    QTableView* fileGrid = nullptr;
    StringGridModel* fileCells = nullptr;
    QPushButton* okButton = nullptr;

    void ShowFiles(const engine::FileTable& table);
    void FormActivate();
    void FormResize();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    engine::Monitor& monitor_;
    void RetranslateUi();
    void FitColumns();
};

}  // namespace vardolin::ui
