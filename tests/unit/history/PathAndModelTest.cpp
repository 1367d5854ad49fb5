// Which file each reader and writer takes, and the window's table model
// reading the store a page at a time.
#include "HistoryFixture.h"
#include "history/HistoryPath.h"
#include "history/HistoryTableModel.h"

namespace vardolin::historytest {
namespace {

using history::StorePlaces;

TEST(StorePath, TheOverrideThenTheMachinesThenTheUsersOwn)
{
    StorePlaces places;
    places.xdgStateHome = "/home/anna/.state";
    places.home = "/home/anna";
    EXPECT_EQ(history::UserStorePath(places), "/home/anna/.state/vardolin/history.sqlite");
    places.xdgStateHome = "relative/state";  // invalid by the XDG rule
    EXPECT_EQ(history::UserStorePath(places), "/home/anna/.local/state/vardolin/history.sqlite");
    places.home.clear();
    EXPECT_EQ(history::UserStorePath(places), "");

    // The service writes the machine's store whatever it may do there (its
    // failure is reported, never moved to a file nobody reads).
    EXPECT_EQ(history::WriterStorePath(places, true), history::kMachineStorePath);
    places.overridePath = "/tmp/elsewhere.sqlite";
    for (bool service : {true, false})
        EXPECT_EQ(history::WriterStorePath(places, service), "/tmp/elsewhere.sqlite");
    EXPECT_EQ(history::ReaderStorePath(places), "/tmp/elsewhere.sqlite");
}

TEST_F(HistoryTest, AReaderFindsTheUsersOwnStoreWhenTheMachineHasNone)
{
    if (fs::exists(history::kMachineStorePath))
        GTEST_SKIP() << "this machine has a history store of its own";
    StorePlaces places;
    places.xdgStateHome = dir.string();
    EXPECT_EQ(history::ReaderStorePath(places), history::kMachineStorePath);  // neither: reported missing
    fs::create_directories(dir / "vardolin");
    std::ofstream(dir / "vardolin" / "history.sqlite") << "";
    EXPECT_EQ(history::ReaderStorePath(places), (dir / "vardolin" / "history.sqlite").string());
}

TEST_F(HistoryTest, TheTableReadsPageByPageNewestFirstToTheLastRow)
{
    history::HistoryStore s;
    ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
    engine::Events batch;
    for (int i = 0; i < 600; ++i)
        batch.push_back(Ev(EventKind::Arrived, kT0 + i * 1000, "PC" + std::to_string(i), "u", i % 2 == 0));
    batch.push_back(Left(kT0 + 600'000, "PC1", "u", 65));
    ASSERT_TRUE(s.Append(batch));

    history::HistoryTableModel m;
    m.SetFriendWords("friend", "enemy");
    m.Show(&s, {});
    ASSERT_EQ(m.rowCount(), history::HistoryTableModel::kPageRows);
    using M = history::HistoryTableModel;
    EXPECT_FALSE(m.data(m.index(0, M::ColKind)).toString().isEmpty());
    EXPECT_EQ(m.data(m.index(0, M::ColDuration)).toString(), "0:01:05");
    EXPECT_EQ(m.data(m.index(0, M::ColComputer)).toString(), "PC1");
    EXPECT_EQ(m.data(m.index(1, M::ColComputer)).toString(), "PC599");
    EXPECT_EQ(m.data(m.index(1, M::ColFriend)).toString(), "enemy");
    EXPECT_EQ(m.data(m.index(2, M::ColFriend)).toString(), "friend");
    EXPECT_EQ(m.data(m.index(1, M::ColDuration)).toString(), "");
    int fetches = 0;
    while (m.canFetchMore({}) && fetches < 10) {
        m.fetchMore({});
        ++fetches;
    }
    EXPECT_EQ(m.rowCount(), 601);
    EXPECT_FALSE(m.canFetchMore({}));
    EXPECT_EQ(m.data(m.index(600, M::ColComputer)).toString(), "PC0");

    // A new filter starts again from its own first page.
    history::HistoryFilter one;
    one.computer = "PC7";
    m.Show(&s, one);
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.canFetchMore({}));
    m.Show(nullptr, {});
    EXPECT_EQ(m.rowCount(), 0);
}

}  // namespace
}  // namespace vardolin::historytest
