// One poll tick as the main window sees it: the grid refilled from a live
// table of N rows (every cell written, the TCP rows' times computed), then
// the visible cells repainted by the grid's cell rule.
//
// Its own main: the application object lives on main's stack and is gone
// before Qt's own globals are torn down at exit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <memory>
#include <string>

#include "support/PollerAccess.h"
#include "engine/SessionTable.h"
#include "engine/Poller.h"
#include "ui/widgets/MainWindow.h"

using namespace vardolin;

namespace {

// Half server sessions, half TCP rows (whose time is counted at each fill),
// every third row a friend.
std::unique_ptr<engine::SessionTable> Table(int rows, int generation)
{
    auto t = std::make_unique<engine::SessionTable>();
    for (int i = 0; i < rows; ++i) {
        if (i % 2 == 0)
            t->AddRow("PC" + std::to_string(i), "user" + std::to_string(i), "00:12:" + std::to_string(10 + i % 50),
                      std::uint32_t((i + generation) % 7), 1, 0);
        else
            t->AddRow("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                      std::to_string(1024 + i) + "»445", "", 0, 1, 0);
        t->SetFriend(i % 3 == 0, i);
    }
    return t;
}

void BM_GridTick(benchmark::State& state)
{
    const int rows = int(state.range(0));
    engine::Poller poller;
    ui::MainWindow window(poller);
    window.resize(640, 480);
    window.show();
    QApplication::processEvents();
    PollerAccess::Sessions(poller) = Table(rows, 0);
    window.ShowSessions(poller.Sessions());
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PollerAccess::Sessions(poller) = Table(rows, ++generation);
        state.ResumeTiming();
        window.ShowSessions(poller.Sessions());
        window.sessionGrid->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    window.CloseWithoutAsking();
}
BENCHMARK(BM_GridTick)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
