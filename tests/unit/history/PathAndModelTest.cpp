// Which file each reader and writer takes, and the window's table model
// reading the store a page at a time.
#include <map>
#include <set>
#include <tuple>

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
    // A relative path is passed over, not joined to anything, and the choice falls to .local/state
    // under home.
    places.xdgStateHome = "relative/state";  // invalid by the XDG rule
    EXPECT_EQ(history::UserStorePath(places), "/home/anna/.local/state/vardolin/history.sqlite");
    places.home.clear();
    // With home empty and the state folder still relative, no place is left, and the answer is an
    // empty path.
    EXPECT_EQ(history::UserStorePath(places), "");

    // The service writes the machine's store whatever it may do there (its
    // failure is reported, never moved to a file nobody reads).
    EXPECT_EQ(history::WriterStorePath(places, true), history::kMachineStorePath);
    // The override wins for the service, for a user's writer and for the reader alike, so that all
    // of them meet in one file.
    places.overridePath = "/tmp/elsewhere.sqlite";
    for (bool service : {true, false})
        EXPECT_EQ(history::WriterStorePath(places, service), "/tmp/elsewhere.sqlite");
    EXPECT_EQ(history::ReaderStorePath(places), "/tmp/elsewhere.sqlite");
}

TEST_F(HistoryTest, AReaderFindsTheUsersOwnStoreWhenTheMachineHasNone)
{
    // The machine's path is fixed and lies outside the test's folder. A store there would be the
    // reader's answer in both checks below, so the test can say nothing on such a machine.
    if (fs::exists(history::kMachineStorePath))
        GTEST_SKIP() << "this machine has a history store of its own";
    StorePlaces places;
    places.xdgStateHome = dir.string();
    EXPECT_EQ(history::ReaderStorePath(places), history::kMachineStorePath);  // neither: reported missing
    // The folder has to come first, as ofstream creates a file but no folders.
    fs::create_directories(dir / "vardolin");
    // An empty file is enough, since the choice of path goes by existence and not by content. The
    // temporary stream closes at the end of the statement.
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
    // The newest row, one second after PC599's arrival, so it must come out as row 0. It brings
    // the total to 601, and its 65 seconds read 0:01:05.
    batch.push_back(Left(kT0 + 600'000, "PC1", "u", 65));
    ASSERT_TRUE(s.Append(batch));

    // The model goes on reading through the pointer given to Show, so the store is declared first
    // and outlives it.
    history::HistoryTableModel m;
    m.SetFriendWords("friend", "enemy");
    m.Show(&s, {});
    // rowCount counts the rows loaded so far, not those in the store.
    ASSERT_EQ(m.rowCount(), history::HistoryTableModel::kPageRows);
    using M = history::HistoryTableModel;
    EXPECT_FALSE(m.data(m.index(0, M::ColKind)).toString().isEmpty());
    EXPECT_EQ(m.data(m.index(0, M::ColDuration)).toString(), "0:01:05");
    EXPECT_EQ(m.data(m.index(0, M::ColComputer)).toString(), "PC1");
    EXPECT_EQ(m.data(m.index(1, M::ColComputer)).toString(), "PC599");
    // Row 1 is i = 599, odd and so no friend; row 2 is i = 598, even and so a friend.
    EXPECT_EQ(m.data(m.index(1, M::ColFriend)).toString(), "enemy");
    EXPECT_EQ(m.data(m.index(2, M::ColFriend)).toString(), "friend");
    EXPECT_EQ(m.data(m.index(1, M::ColDuration)).toString(), "");
    // The limit ends the loop if canFetchMore never turns false; the checks after it then fail
    // instead of the test hanging.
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
    // The whole name must match: PC70 to PC79 and PC700-like names would not count, and PC7 itself
    // arrived once.
    one.computer = "PC7";
    m.Show(&s, one);
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.canFetchMore({}));
    m.Show(nullptr, {});
    EXPECT_EQ(m.rowCount(), 0);
}

// The friend column speaks only of rows that have a friend status; a kick
// and an interrupted stay say what they are, not the log's "Event".
TEST_F(HistoryTest, TheTableNamesEachKindAndLeavesTheFriendOfFileRowsEmpty)
{
    history::HistoryStore s;
    ASSERT_TRUE(s.Open(path, history::HistoryStore::Mode::ReadWrite));
    Event kicked = Ev(EventKind::Kicked, kT0 + 3, "PC1", "anna", true);
    kicked.call = "NetSessionDelNT";
    ASSERT_TRUE(
        s.Append({Ev(EventKind::Arrived, kT0, "PC1", "anna", true), Ev(EventKind::FileOpened, kT0 + 1, "PC1", "anna"),
                  Ev(EventKind::FileClosed, kT0 + 2, "PC1", "anna"), kicked, Ev(EventKind::Error, kT0 + 4, "", ""),
                  Ev(EventKind::Arrived, kT0 + 5, "PC2", "bela")}));
    // Neither the file rows nor the kick end anna's stay. No poll was noted here, so the last
    // event's time serves as the end, and bela's stay has no length.
    ASSERT_EQ(s.CloseOpenStays(), 2);  // anna's and bela's stays, ended at bela's arrival

    history::HistoryTableModel m;
    m.SetFriendWords("exception", "enemy");
    m.SetKindWords("Kick out", "Interrupted");
    history::HistoryFilter all;
    m.Show(&s, all);
    using M = history::HistoryTableModel;
    // The kind comes from the row itself and the texts from the cells, so a wrong label cannot
    // hide under another kind.
    std::vector<std::tuple<EventKind, std::string, std::string>> seen;
    for (int r = 0; r < m.rowCount(); ++r)
        seen.emplace_back(m.RowAt(r)->event.kind, m.data(m.index(r, M::ColKind)).toString().toStdString(),
                          m.data(m.index(r, M::ColFriend)).toString().toStdString());
    std::map<EventKind, std::set<std::string>> friendTexts, kindTexts;
    for (const auto& [kind, kindText, friendText] : seen) {
        friendTexts[kind].insert(friendText);
        kindTexts[kind].insert(kindText);
    }
    // A kind without rows would give an empty set here, not a set holding one empty text, so these
    // checks also prove that the rows are there.
    EXPECT_EQ(friendTexts[EventKind::FileOpened], std::set<std::string>{""});
    EXPECT_EQ(friendTexts[EventKind::FileClosed], std::set<std::string>{""});
    EXPECT_EQ(friendTexts[EventKind::Error], std::set<std::string>{""});
    EXPECT_EQ(friendTexts[EventKind::Kicked], std::set<std::string>{"exception"});
    EXPECT_EQ(friendTexts[EventKind::Arrived], (std::set<std::string>{"enemy", "exception"}));
    // An interrupted row takes over the friend status of its arrival: anna's gives "exception",
    // bela's "enemy".
    EXPECT_EQ(friendTexts[EventKind::Interrupted], (std::set<std::string>{"enemy", "exception"}));
    EXPECT_EQ(kindTexts[EventKind::Kicked], std::set<std::string>{"Kick out"});
    EXPECT_EQ(kindTexts[EventKind::Interrupted], std::set<std::string>{"Interrupted"});
    for (EventKind k : {EventKind::Arrived, EventKind::FileOpened, EventKind::FileClosed, EventKind::Error}) {
        // The size is asserted first because begin() of an empty set must not be dereferenced.
        ASSERT_EQ(kindTexts[k].size(), 1u);
        EXPECT_FALSE(kindTexts[k].begin()->empty()) << engine::EventKindName(k);
    }
    // Six appended rows and two interrupted ones. The loop above fetches no further page, so it
    // relies on all eight being in the first.
    EXPECT_EQ(m.rowCount(), 8);
}

}  // namespace
}  // namespace vardolin::historytest
