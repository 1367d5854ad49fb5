// The session grid's model over a poller's live table: what it signals
// after a merge, and that it reads the table rather than a copy of it.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/PollerAccess.h"
#include "MainWindowFixture.h"
#include "engine/Poller.h"
#include "fakes/FakeSound.h"
#include "ui/SessionGridModel.h"

namespace vardolin::testing {
namespace {

class GridModel : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    fakes::FakeSound sound;
    platform::ScopedInstall<platform::Clock> c{clock};
    platform::ScopedInstall<platform::Sound> s{sound};
    engine::Poller poller;
    ui::SessionGridModel model{[this] { return &poller.Sessions(); }};

    void SetUp() override
    {
        App();
        config::Settings() = config::ProgramSettings{};
        config::Settings().LogLevel = 0;
        config::ExceptionTable().Clear();
    }
    void TearDown() override { config::ExceptionTable().Clear(); }

    static std::unique_ptr<engine::SessionTable> Table(std::initializer_list<std::pair<const char*, const char*>> rows)
    {
        auto t = std::make_unique<engine::SessionTable>();
        for (const auto& [c, u] : rows)
            t->AddRow(c, u, "00:00:01", 0, 1, 0);
        return t;
    }
    // A poll's merge, then the grid shown from its result.
    void Poll(std::unique_ptr<engine::SessionTable> fresh)
    {
        poller.MergeSessions(std::move(fresh));
        const engine::SessionTable* shown = model.Shown();
        model.Show(&poller.Sessions(), poller.CarriedFrom(&poller.Sessions(), shown), shown);
    }
    std::vector<std::string> Computers() const
    {
        std::vector<std::string> v;
        for (int r = 1; r < model.GridRowCount(); ++r)
            v.push_back(model.Cell(r, 0).toStdString());
        return v;
    }
};

}  // namespace

TEST_F(GridModel, AMergeRemovesWhatLeftMovesWhatStayedAndInsertsWhatCame)
{
    Poll(Table({{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}));
    ASSERT_EQ(Computers(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The view's current row is a persistent index, as a view holds it.
    QPersistentModelIndex onC(model.index(2, 1));
    QPersistentModelIndex onB(model.index(1, 0));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // B left, C and A changed places, E arrived between them.
    Poll(Table({{"C", "c"}, {"E", "e"}, {"A", "a"}, {"D", "d"}}));
    EXPECT_EQ(Computers(), (std::vector<std::string>{"C", "E", "A", "D"}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);  // B's row, alone
    EXPECT_EQ(removed[0][2].toInt(), 1);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);  // E, where it stands
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    // The current row went with its session; the one that left has none.
    EXPECT_EQ(onC.row(), 0);
    EXPECT_EQ(onC.column(), 1);
    EXPECT_FALSE(onB.isValid());

    // Nothing moved: no row signals at all, only the changed cells.
    removed.clear();
    inserted.clear();
    moved.clear();
    Poll(Table({{"C", "c"}, {"E", "e"}, {"A", "a"}, {"D", "d"}}));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(moved.isEmpty());
}

TEST_F(GridModel, CellsAndColoursAreTheTablesOwnAndAStaleTableIsNeverRead)
{
    Poll(Table({{"PC\x1b[2J", "anna"}, {"PC2", "bela"}}));
    // Escaped for display, as it came for the actions.
    EXPECT_EQ(model.data(model.index(0, 0)).toString().toStdString(), "PC\\x1b[2J");
    EXPECT_EQ(model.Cell(1, 0).toStdString(), "PC\x1b[2J");
    // A change of the table is what the grid shows: no copy stands between.
    PollerAccess::Sessions(poller)->Times[1] = "00:09:09";
    EXPECT_EQ(model.data(model.index(1, 2)).toString().toStdString(), "00:09:09");
    // The colour is the row's own friend flag, refreshed by the list.
    EXPECT_FALSE(model.data(model.index(1, 0), ui::SessionGridModel::FriendRole).toBool());
    config::ExceptionTable().AddRow({"PC2", ""});
    EXPECT_TRUE(model.data(model.index(1, 0), ui::SessionGridModel::FriendRole).toBool());
    // Once the table is released the rows answer nothing until the next Show.
    PollerAccess::Sessions(poller).reset();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.data(model.index(0, 0)).toString().isEmpty());
    EXPECT_FALSE(model.data(model.index(1, 0), ui::SessionGridModel::FriendRole).toBool());
}

// The sixth column is the process that holds a TCP/IP row's socket, escaped
// like every cell: a program may give itself any name.
TEST_F(GridModel, TheProcessColumnShowsTheOwnerEscaped)
{
    auto table = std::make_unique<engine::SessionTable>();
    table->AddRow("PC1", "anna", "00:00:01", 0, 1, 0);
    table->AddRow("::1", "41000»22", "", 0, 1, 0);
    table->SetProcess(1, "python3 (4711)");
    table->SetLocal6(1, "::1");
    table->AddRow("10.0.0.9", "1042»139", "", 0, 1, 0);
    table->SetProcess(2, "\x1b[2J (99)");
    Poll(std::move(table));
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.Cell(1, 5).toStdString(), "");
    EXPECT_EQ(model.Cell(2, 5).toStdString(), "python3 (4711)");
    EXPECT_EQ(model.data(model.index(2, 5)).toString().toStdString(), "\\x1b[2J (99)");
}

}  // namespace vardolin::testing
