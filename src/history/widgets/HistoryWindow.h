#pragma once
// HistoryWindow, the history window: the stored events over a time range, by
// user, computer, friend or enemy and any text, in a paged table; a
// timeline of the sessions there at each moment and the connected time of
// each user; the rows to a CSV file and the chart to a PNG picture. It only
// reads the store: the writer is the service's or the main window's.
#include <QDialog>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryStore.h"
#include "history/Timeline.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vardolin::history {

class HistoryTableModel;

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Reads the store at path from now on (again when it is the same),
    // showing the current filter's rows.
    void OpenStore(const std::string& path);
    // The filter of the controls, as Apply would use it.
    HistoryFilter CurrentFilter() const;
    // Shows the rows and charts of the controls' filter.
    void Apply();
    // The filtered rows as RFC 4180 CSV, the header first; false with why.
    bool ExportCsv(const QString& file, QString& why) const;
    // The chart on the current chart tab (the timeline when the table is
    // shown) as a PNG picture; false with why.
    bool ExportPng(const QString& file, QString& why);

    QDateTimeEdit* edSince = nullptr;
    QDateTimeEdit* edUntil = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edComputer = nullptr;
    QComboBox* cbFriend = nullptr;
    QLineEdit* edText = nullptr;
    QPushButton* btnApply = nullptr;
    QTabWidget* tabs = nullptr;
    QTableView* grid = nullptr;
    HistoryTableModel* model = nullptr;
    QChartView* timelineView = nullptr;
    QChartView* usersView = nullptr;
    QPushButton* btnCsv = nullptr;
    QPushButton* btnPng = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblStatus = nullptr;

    // True once the table and the charts show the current filter's rows:
    // from Apply until the window's thread has drawn its charts, false.
    // The window's _VARDOLIN_READY X property says the same ("1" or "0").
    bool IsReady() const { return ready_; }

signals:
    void Ready();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RetranslateUi();
    void ShowTitle();
    void DrawCharts();
    void CopySelection();
    void AskCsvFile();
    void AskPngFile();
    void Tell(const QString& text);
    void SetReady(bool ready);

    // The count in the title and the charts' data: on a thread of their own
    // with a connection of their own, since a count through a million rows
    // or the stays of a week of them take longer than a window may stand
    // still. The thread leaves its results in done_ and says so; a new
    // filter or the window's end stops it first.
    struct Results {
        std::uint64_t generation = 0;
        bool counted = false, charted = false;
        std::int64_t count = 0;
        std::int64_t sinceMs = 0, untilMs = 1;
        std::vector<TimelineStep> steps;
        std::vector<UserTime> users;
    };
    void StartWork(const HistoryFilter& filter);
    void StopWork();
    void TakeResults();

    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<HistoryStore> worker_;
    std::thread working_;
    std::mutex doneLock_;
    Results done_;
    Results shownResults_;
    std::uint64_t generation_ = 0;
    std::string path_;
    bool ready_ = false;
    // A label per control, kept for the language switch.
    QLabel* lblSince = nullptr;
    QLabel* lblUntil = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblComputer = nullptr;
    QLabel* lblFriend = nullptr;
    QLabel* lblText = nullptr;
};

}  // namespace vardolin::history
