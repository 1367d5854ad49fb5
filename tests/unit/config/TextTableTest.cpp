#include <gtest/gtest.h>

#include "config/TextTable.h"

using namespace vardolin::config;

namespace {
struct Recorder {
    std::vector<std::string> events;
    TextTable* table;
    void operator()(ChangePhase p, const TableChange& c)
    {
        events.push_back(std::string(p == ChangePhase::Before ? "before " : "after ") + std::to_string(int(c.kind)) +
                         " " + std::to_string(c.first) + ".." + std::to_string(c.last) +
                         " rows=" + std::to_string(table->RowCount()));
    }
};
}  // namespace

TEST(TextTable, ChangesAreAnnouncedAroundTheChange)
{
    TextTable t(3);
    Recorder r{{}, &t};
    const int id = t.Subscribe([&](ChangePhase p, const TableChange& c) { r(p, c); });
    t.AddRow({"21", "ftp"});
    t.AddRow({"25", "smtp", "mail", "surplus"});
    EXPECT_TRUE(t.SetCell(1, 2, "mail server"));
    EXPECT_FALSE(t.SetCell(2, 0, "x"));
    EXPECT_FALSE(t.DeleteRow(2));
    EXPECT_FALSE(t.DeleteRow(-1));
    EXPECT_TRUE(t.DeleteRow(0));
    t.Clear();
    const std::vector<std::string> want = {
        "before 1 0..0 rows=0",  "after 1 0..0 rows=1",  // inserted
        "before 1 1..1 rows=1",  "after 1 1..1 rows=2",
        "after 3 1..1 rows=2",                            // cell
        "before 2 0..0 rows=2",  "after 2 0..0 rows=1",   // removed
        "before 0 0..-1 rows=1", "after 0 0..-1 rows=0",  // reset
    };
    EXPECT_EQ(r.events, want);
    t.Unsubscribe(id);
    t.AddRow();
    EXPECT_EQ(r.events.size(), want.size());
}

TEST(TextTable, RowsAreFittedToTheColumns)
{
    TextTable t(3);
    t.AddRow({"25", "smtp", "mail", "surplus"});
    t.Assign({{"1"}, {}});
    ASSERT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.Rows()[0], (TextTable::Row{"1", "", ""}));
    EXPECT_EQ(t.Rows()[1], (TextTable::Row{"", "", ""}));
    EXPECT_EQ(t.Cell(5, 0), "");
    EXPECT_EQ(t.Cell(0, 3), "");
}
