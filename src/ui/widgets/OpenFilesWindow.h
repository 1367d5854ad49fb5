#pragma once
// ToFiles: the open files of one user (or computer) or of all, from the
// poller's Files(), refreshed by every reading of them (each poll, and
// whenever the window becomes active).
#include <QDialog>

class QPushButton;
class QTableView;

namespace vardolin::engine {
class Poller;
class TSgF;
}

namespace vardolin::ui {

class StringGridModel;

class ToFiles : public QDialog {
    Q_OBJECT
public:
    // Lists the open files of this poller.
    explicit ToFiles(engine::Poller& poller, QWidget* parent = nullptr);

    QTableView* sgFiles = nullptr;
    StringGridModel* sgFilesCells = nullptr;
    QPushButton* btnRendben = nullptr;

    void sgFiles_Feltolt(const engine::TSgF& table);
    void FormActivate();
    void FormResize();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    engine::Poller& poller_;
    void RetranslateUi();
    void FitColumns();
};

}  // namespace vardolin::ui
