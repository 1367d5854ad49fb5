/*
 * Shows the stored events of a chosen range as a table and two charts, and exports them. Apply is
 * the centre: it reads the filter fields, gives the table its store and starts a thread that
 * counts the rows and prepares the chart data on a store connection of its own. The thread leaves
 * its results in done_ under doneLock_ and posts TakeResults to the window's thread, which copies
 * them to shownResults_ and draws. A generation number, raised at each start, tells results of an
 * earlier filter from the current ones. The thread is always stopped and joined before its store
 * is replaced or the window goes.
 */
#include "history/widgets/HistoryWindow.h"

#include <QColor>
#include <QComboBox>
#include <QPen>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

#include "history/Csv.h"
#include "history/HistoryTableModel.h"
#include "history/RowFields.h"
#include "history/Timeline.h"
#include "config/Settings.h"
#include "platform/Clock.h"
#include "platform/widgets/StateProperty.h"

namespace vardolin::history {

namespace {

std::int64_t MsOf(const QDateTimeEdit* edit) { return edit->dateTime().toMSecsSinceEpoch(); }

}  // namespace

// Creates the widgets without texts and connects them; RetranslateUi fills in the texts at the
// end, and no rows are read before OpenStore is called.
HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName("History");
    setModal(false);
    resize(900, 600);

    // The last week up to the end of today: new events land in the range
    // while the window stays open.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // Seven local days: opened on 21 December, the range runs from 15 December 00:00 to 22
    // December 00:00.
    edSince = new QDateTimeEdit(today.addDays(-6), this);
    edUntil = new QDateTimeEdit(today.addDays(1), this);
    for (QDateTimeEdit* e : {edSince, edUntil}) {
        e->setDisplayFormat("yyyy-MM-dd HH:mm");
        e->setCalendarPopup(true);
    }
    edUser = new QLineEdit(this);
    edComputer = new QLineEdit(this);
    cbFriend = new QComboBox(this);
    // Three empty entries, so that RetranslateUi has items to name. Their order matters:
    // CurrentFilter reads index 1 as friends, 2 as enemies and anything else as no restriction.
    cbFriend->addItems({QString(), QString(), QString()});
    edText = new QLineEdit(this);
    btnApply = new QPushButton(this);
    // Enter in a filter field presses this button; the buttons at the bottom give up autoDefault
    // further down so that they do not take its place.
    btnApply->setDefault(true);
    btnApply->setAutoDefault(true);

    lblSince = new QLabel(this);
    lblUntil = new QLabel(this);
    lblUser = new QLabel(this);
    lblComputer = new QLabel(this);
    lblFriend = new QLabel(this);
    lblText = new QLabel(this);
    // The buddy receives the focus when the label's & shortcut is pressed.
    lblSince->setBuddy(edSince);
    lblUntil->setBuddy(edUntil);
    lblUser->setBuddy(edUser);
    lblComputer->setBuddy(edComputer);
    lblFriend->setBuddy(cbFriend);
    lblText->setBuddy(edText);

    auto* filters = new QGridLayout;
    filters->addWidget(lblSince, 0, 0);
    filters->addWidget(edSince, 0, 1);
    filters->addWidget(lblUntil, 0, 2);
    filters->addWidget(edUntil, 0, 3);
    filters->addWidget(lblFriend, 0, 4);
    filters->addWidget(cbFriend, 0, 5);
    filters->addWidget(lblUser, 1, 0);
    filters->addWidget(edUser, 1, 1);
    filters->addWidget(lblComputer, 1, 2);
    filters->addWidget(edComputer, 1, 3);
    filters->addWidget(lblText, 1, 4);
    filters->addWidget(edText, 1, 5);
    filters->addWidget(btnApply, 0, 6, 2, 1);

    model = new HistoryTableModel(this);
    grid = new QTableView(this);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->resizeSection(HistoryTableModel::ColTime,
                                            grid->fontMetrics().horizontalAdvance("2026-12-22 00:00:00") + 16);

    // Ctrl+C: the selected rows, as the CSV export writes them.
    auto* copy = new QShortcut(QKeySequence::Copy, grid);
    // Active only while the grid itself has the focus, so Ctrl+C in the filter fields still copies
    // their text.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &HistoryWindow::CopySelection);

    timelineView = new QChartView(new QChart, this);
    usersView = new QChartView(new QChart, this);
    for (QChartView* v : {timelineView, usersView})
        v->setRenderHint(QPainter::Antialiasing);
    tabs = new QTabWidget(this);
    tabs->addTab(grid, QString());
    tabs->addTab(timelineView, QString());
    tabs->addTab(usersView, QString());

    lblStatus = new QLabel(this);
    btnCsv = new QPushButton(this);
    btnPng = new QPushButton(this);
    btnClose = new QPushButton(this);
    for (QPushButton* b : {btnCsv, btnPng, btnClose})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblStatus, 1);
    buttons->addWidget(btnCsv);
    buttons->addWidget(btnPng);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(tabs, 1);
    layout->addLayout(buttons);

    // Tab goes as the eye reads: the filters row by row, the filter
    // button, the rows, the buttons under them.
    QWidget* order[] = {edSince,  edUntil, cbFriend, edUser, edComputer, edText,
                        btnApply, grid,    btnCsv,   btnPng, btnClose};
    // Each call links one neighbour to the next, so 11 widgets take 10 calls; all of them must
    // exist by now.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(btnApply, &QPushButton::clicked, this, &HistoryWindow::Apply);
    connect(btnCsv, &QPushButton::clicked, this, &HistoryWindow::AskCsvFile);
    connect(btnPng, &QPushButton::clicked, this, &HistoryWindow::AskPngFile);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    // Has to come last: it writes to the labels, buttons, tabs and model, and draws both charts.
    RetranslateUi();
}

// The thread uses this window's members, so it has to end before they are destroyed; destroying a
// std::thread that is still joinable would also end the program.
HistoryWindow::~HistoryWindow() { StopWork(); }

// Interrupts the thread's store and waits for the thread to end, so the caller may block briefly.
// A thread that has finished but was not joined takes the same path. A TakeResults call already
// posted can still arrive afterwards; the generation check there deals with it.
void HistoryWindow::StopWork()
{
    if (working_.joinable()) {
        worker_->Interrupt();
        working_.join();
    }
}

// Starts counting and charting for the filter in the background. The old thread is joined first,
// because it shares worker_ and done_ with the new one; then the generation is raised, which makes
// results still on their way out of date, and the shown results are emptied.
void HistoryWindow::StartWork(const HistoryFilter& filter)
{
    StopWork();
    const std::uint64_t generation = ++generation_;
    shownResults_ = Results{};
    shownResults_.generation = generation;
    SetReady(false);
    if (!worker_ || !worker_->IsOpen() || !filter.sinceMs || !filter.untilMs) {
        // Nothing to count or chart: the empty charts Apply draws next are
        // the whole answer.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == generation_)
                    SetReady(true);
            },
            Qt::QueuedConnection);
        return;
    }
    // One step per two pixels of the chart.
    const int slices = std::max(50, tabs->width() / 2);
    // The filter and the slice count are passed by value, because widgets may be read only on the
    // window's thread. The plain store pointer stays valid, since worker_ is replaced only after
    // StopWork has joined this thread.
    working_ = std::thread([this, filter, generation, slices, store = worker_.get()] {
        const auto tell = [this] {
            // Lands on the window's thread, and not at all once the window
            // is gone (its destructor waits for this thread first).
            QMetaObject::invokeMethod(
                this, [this] { TakeResults(); }, Qt::QueuedConnection);
        };
        // The count is handed over before the stays are read, so the title need not wait for the
        // charts.
        const std::int64_t n = store->Count(filter);
        if (n < 0)
            return;  // stopped, or the store failed: the title stays without a count
        {
            std::lock_guard<std::mutex> hold(doneLock_);
            done_ = Results{};
            done_.generation = generation;
            done_.counted = true;
            done_.count = n;
        }
        tell();
        // The fields may hold an end before the start; the charts then get a range of 1 ms instead
        // of an empty one.
        const std::int64_t since = *filter.sinceMs, until = std::max(*filter.untilMs, since + 1);
        const auto spans = store->Spans(filter, platform::UtcMs());
        // An empty list may also mean that there were no stays, so failure is read from the error
        // code. The window then keeps its empty charts and does not become ready.
        if (store->ErrorCode() != 0)
            return;
        // Worked out before the lock is taken, so the window's thread does not wait for it in
        // TakeResults.
        auto steps = PeaksBySlice(ConcurrentSteps(spans, since, until), since, until, slices);
        auto users = TimeByUser(spans, since, until);
        {
            std::lock_guard<std::mutex> hold(doneLock_);
            // Adds to what the first block stored: the generation and the count stay as they are.
            done_.charted = true;
            done_.sinceMs = since;
            done_.untilMs = until;
            done_.steps = std::move(steps);
            done_.users = std::move(users);
        }
        tell();
    });
}

// Runs on the window's thread, once after the count and again after the chart data. It copies the
// results instead of moving them, because the thread may still add to done_ and ExportPng may ask
// for them again.
void HistoryWindow::TakeResults()
{
    {
        std::lock_guard<std::mutex> hold(doneLock_);
        // If the filter was applied again, generation_ is for example 5 while done_ still carries
        // 4; such results are left alone.
        if (done_.generation != generation_)
            return;
        shownResults_ = done_;
    }
    ShowTitle();
    if (shownResults_.charted) {
        DrawCharts();
        SetReady(true);
    }
}

// Writes the state property on every call but emits Ready only when the state goes from not ready
// to ready, so listeners hear it once for each finished filter.
void HistoryWindow::SetReady(bool ready)
{
    const bool changed = ready != ready_;
    ready_ = ready;
    platform::SetStateProperty(*this, "_VARDOLIN_READY", ready ? "1" : "0");
    if (changed && ready)
        emit Ready();
}

// Writes the state property again at each show; ready_ does not change, so no signal is sent.
void HistoryWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SetReady(ready_);
}

// Sets the texts for the language in force, at construction and at each language change. The title
// and the charts contain translated words too, so they are made again from the results already
// held, without reading the store.
void HistoryWindow::RetranslateUi()
{
    lblSince->setText(tr("&Kezdet:"));
    lblUntil->setText(tr("&Vég:"));
    lblUser->setText(tr("&Felhasználó:"));
    lblComputer->setText(tr("&Számítógép:"));
    lblFriend->setText(tr("Kivéte&l/ellenség:"));
    lblText->setText(tr("&Tartalom:"));
    cbFriend->setItemText(0, tr("mind"));
    cbFriend->setItemText(1, tr("kivételek"));
    cbFriend->setItemText(2, tr("ellenségek"));
    btnApply->setText(tr("S&zűrés"));
    tabs->setTabText(0, tr("Esemé&nyek"));
    tabs->setTabText(1, tr("&Idővonal"));
    tabs->setTabText(2, tr("Felhasználói i&dő"));
    btnCsv->setText(tr("&CSV export..."));
    btnPng->setText(tr("&PNG export..."));
    btnClose->setText(tr("B&ezár"));
    model->SetHeaders({tr("Időpont"), tr("Esemény"), tr("Számítógép"), tr("Cím"), tr("User / Portok"), tr("Kivétel"),
                       tr("Időtartam"), tr("Fájl"), tr("Részletek")});
    model->SetFriendWords(tr("kivétel"), tr("ellenség"));
    model->SetKindWords(tr("Kilök"), tr("Megszakadt"));
    ShowTitle();
    DrawCharts();
}

void HistoryWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

// Opens two read-only connections to the same store: worker_ for the background thread, store_ for
// the table and the CSV export on the window's thread. An earlier thread must be stopped before
// worker_ is replaced, as it holds a plain pointer to it. Apply at the end is needed even after a
// failure, so that the model is given the new store or none.
void HistoryWindow::OpenStore(const std::string& path)
{
    path_ = path;
    StopWork();
    worker_ = std::make_unique<HistoryStore>();
    worker_->Open(path, HistoryStore::Mode::ReadOnly);
    store_ = std::make_unique<HistoryStore>();
    if (!store_->Open(path, HistoryStore::Mode::ReadOnly))
        Tell(tr("A(z) %1 előzménytár nem olvasható: %2")
                 .arg(QString::fromStdString(path), QString::fromStdString(store_->Error())));
    else
        Tell(QString());
    Apply();
}

// The names are trimmed, but the free text is taken as typed, so blanks around it count.
HistoryFilter HistoryWindow::CurrentFilter() const
{
    HistoryFilter f;
    f.sinceMs = MsOf(edSince);
    f.untilMs = MsOf(edUntil);
    f.user = edUser->text().trimmed().toStdString();
    f.computer = edComputer->text().trimmed().toStdString();
    f.friends = cbFriend->currentIndex() == 1   ? FriendFilter::Friends
                : cbFriend->currentIndex() == 2 ? FriendFilter::Enemies
                                                : FriendFilter::Any;
    f.text = edText->text().toStdString();
    return f;
}

// The order matters: the model takes the filter first, StartWork then empties the shown results,
// and the title and charts drawn last show that empty state over the model's range until the
// thread reports. A store that is not open is passed on as null.
void HistoryWindow::Apply()
{
    const HistoryFilter f = CurrentFilter();
    const bool readable = store_ && store_->IsOpen();
    model->Show(readable ? store_.get() : nullptr, f);
    StartWork(f);
    ShowTitle();
    DrawCharts();
}

void HistoryWindow::ShowTitle()
{
    setWindowTitle(shownResults_.counted ? tr("Előzmények - %1 esemény").arg(shownResults_.count) : tr("Előzmények"));
}

void HistoryWindow::Tell(const QString& text) { lblStatus->setText(text); }

// Rebuilds both charts from shownResults_. Series and axes are made anew each time and belong to
// their chart once added, so no pointer to them is kept between calls.
void HistoryWindow::DrawCharts()
{
    // Until the thread has the data: empty charts over the range asked.
    const Results& r = shownResults_;
    const std::int64_t since = r.charted ? r.sinceMs : model->Filter().sinceMs.value_or(0);
    const std::int64_t until = r.charted ? r.untilMs : std::max(model->Filter().untilMs.value_or(0), since + 1);

    QChart* timeline = timelineView->chart();
    timeline->removeAllSeries();
    // removeAxis gives the axis back to the caller, who must delete it. The loop goes over the
    // list axes() returned, not over the chart's own.
    for (QAbstractAxis* a : timeline->axes())
        timeline->removeAxis(a), delete a;
    timeline->setTitle(tr("Egyidejű munkamenetek"));
    auto* friends = new QLineSeries;
    auto* enemies = new QLineSeries;
    friends->setName(tr("Kivételek"));
    enemies->setName(tr("Ellenségek"));
    // The grid's colours: a friend's row colour and an enemy's (0x00BBGGRR).
    const auto colour = [](std::uint32_t bgr) {
        return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
    };
    friends->setPen(QPen(colour(config::Settings().FriendColour), 2));
    enemies->setPen(QPen(colour(config::Settings().EnemyColour), 2));
    // Starts at 1 so that the count axis has a height even when nobody was there.
    int top = 1;
    int lastF = 0, lastE = 0;
    for (const TimelineStep& s : r.steps) {
        // Steps drawn as steps: the old level up to the change, then the new.
        friends->append(double(s.atMs), lastF);
        enemies->append(double(s.atMs), lastE);
        friends->append(double(s.atMs), s.friends);
        enemies->append(double(s.atMs), s.enemies);
        lastF = s.friends;
        lastE = s.enemies;
        top = std::max({top, s.friends, s.enemies});
    }
    // The last level holds up to the end of the range. With no steps this is the line's only
    // point.
    friends->append(double(until), lastF);
    enemies->append(double(until), lastE);
    timeline->addSeries(friends);
    timeline->addSeries(enemies);
    // The labels a fixed step of days (or of clock time) apart, each on its
    // own instant: a date axis's even ticks, rounded to days, skip some.
    auto* time = new QCategoryAxis;
    time->setObjectName("timelineTime");
    time->setRange(double(since), double(until));
    // A label right at the start counts as the first category's end.
    time->setStartValue(double(since) - 1);
    time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A label per 70 pixels of the chart, taken from the window (its tabs
    // have no size of their own before it is first shown).
    const int room = std::clamp((width() - 100) / 70, 4, 12);
    // Each label ends a category, so they must be added in ascending order, as TimeAxisLabels
    // gives them. At the initial width of 900 the room is 800 / 70, so 11 labels.
    for (const TimeLabel& label : TimeAxisLabels(since, until, room))
        time->append(QString::fromStdString(label.text), double(label.atMs));
    auto* count = new QValueAxis;
    count->setRange(0, top);
    count->setLabelFormat("%d");
    count->applyNiceNumbers();
    timeline->addAxis(time, Qt::AlignBottom);
    timeline->addAxis(count, Qt::AlignLeft);
    // A series can be attached only to axes its chart already has, hence after addSeries and
    // addAxis.
    for (QLineSeries* s : {friends, enemies}) {
        s->attachAxis(time);
        s->attachAxis(count);
    }
    // The title names the two lines in their colours (the legend of a
    // chart whose series are replaced did not show its markers).
    timeline->legend()->setVisible(false);
    timeline->setTitle(QString("%1: <span style='color:%2'>%3</span> / <span style='color:%4'>%5</span>")
                           .arg(tr("Egyidejű munkamenetek"), friends->pen().color().name(), friends->name(),
                                enemies->pen().color().name(), enemies->name()));

    QChart* users = usersView->chart();
    users->removeAllSeries();
    for (QAbstractAxis* a : users->axes())
        users->removeAxis(a), delete a;
    users->setTitle(tr("Kapcsolódási idő felhasználónként (óra)"));
    auto* hours = new QBarSet(tr("óra"));
    QStringList names;
    // The hours axis is at least 1 long, so an empty list or a few short stays still have a scale.
    double most = 1;
    const auto& byUser = r.users;
    // The longest on top: a horizontal bar chart draws its first category
    // at the bottom.
    for (auto it = byUser.rbegin(); it != byUser.rend(); ++it) {
        // 5400 seconds make a bar of 1.5. Values and names are added in step, because a bar finds
        // its name by position.
        const double h = double(it->seconds) / 3600.0;
        *hours << h;
        most = std::max(most, h);
        names << QString::fromStdString(it->user);
    }
    auto* bars = new QHorizontalBarSeries;
    bars->append(hours);
    users->addSeries(bars);
    auto* who = new QBarCategoryAxis;
    who->append(names);
    auto* length = new QValueAxis;
    length->setRange(0, most);
    users->addAxis(who, Qt::AlignLeft);
    users->addAxis(length, Qt::AlignBottom);
    bars->attachAxis(who);
    bars->attachAxis(length);
    users->legend()->setVisible(false);
}

// Writes the header and then the rows of the filter last applied, not of fields edited since.
// Without an open store the file holds the header alone. On failure it returns false and puts the
// reason in why.
bool HistoryWindow::ExportCsv(const QString& file, QString& why) const
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = out.errorString();
        return false;
    }
    bool ok = out.write(QByteArray::fromStdString(CsvRecord(RowFieldNames()))) >= 0;
    if (store_ && store_->IsOpen())
        ok = ok && store_->ForEach(model->Filter(), [&out](const HistoryRow& row) {
            return out.write(QByteArray::fromStdString(RowCsvRecord(row))) >= 0;
        });
    // flush stands before && so that it runs even after a failure; buffered data can still fail to
    // reach the disk here.
    ok = out.flush() && ok;
    // The file's own error comes first; if it has none, reading the store failed.
    if (!ok)
        why = out.error() != QFileDevice::NoError ? out.errorString() : QString::fromStdString(store_->Error());
    return ok;
}

// Waits for the thread without interrupting it, so the picture has its data, and blocks the window
// meanwhile. The thread's posted TakeResults cannot run during that wait, so it is called
// directly; the posted one later draws the same results again.
bool HistoryWindow::ExportPng(const QString& file, QString& why)
{
    // The charts of the rows shown, once their thread has them.
    if (working_.joinable())
        working_.join();
    TakeResults();
    // The users' chart if its tab is open, otherwise the timeline, also when the table is in
    // front.
    QChartView* view = tabs->currentIndex() == 2 ? usersView : timelineView;
    // A view on a tab behind another may not have its final size yet, so it gets that of the tabs
    // before it is drawn.
    if (!view->isVisible())
        view->resize(tabs->size());
    const QPixmap picture = view->grab();
    if (picture.isNull() || !picture.save(file, "PNG")) {
        why = tr("a kép nem menthető");
        return false;
    }
    return true;
}

void HistoryWindow::CopySelection()
{
    std::string text;
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    std::vector<int> order;
    for (const QModelIndex& i : rows)
        order.push_back(i.row());
    // The selection lists rows in the order they were picked; sorting puts them as the table shows
    // them.
    std::sort(order.begin(), order.end());
    // A row the model has no data for is skipped. No header is copied, and if nothing was
    // collected the clipboard keeps its content.
    for (int r : order)
        if (const HistoryRow* row = model->RowAt(r))
            text += RowCsvRecord(*row);
    if (!text.empty())
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void HistoryWindow::AskCsvFile()
{
    // Not modal to the program: polling goes on while the user picks.
    auto* d = new QFileDialog(this, tr("Események mentése CSV-be"), QString(), tr("CSV fájlok (*.csv)"));
    d->setAcceptMode(QFileDialog::AcceptSave);
    // Added to a name typed without an extension.
    d->setDefaultSuffix("csv");
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QString why;
        // The export runs as the condition, so why is filled before the failure text reads it. The
        // dialog is a child of the window and cannot outlive it, which keeps the captured this
        // valid.
        Tell(ExportCsv(file, why) ? tr("Mentve: %1").arg(file) : tr("A(z) %1 nem írható: %2").arg(file, why));
    });
    d->open();
}

// Works like AskCsvFile: open() returns at once, the picture is made later when a file is chosen,
// and the dialog deletes itself when closed. The chart saved is the one whose tab is open at that
// moment.
void HistoryWindow::AskPngFile()
{
    auto* d = new QFileDialog(this, tr("Grafikon mentése PNG-be"), QString(), tr("PNG képek (*.png)"));
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setDefaultSuffix("png");
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QString why;
        Tell(ExportPng(file, why) ? tr("Mentve: %1").arg(file) : tr("A(z) %1 nem írható: %2").arg(file, why));
    });
    d->open();
}

}  // namespace vardolin::history
