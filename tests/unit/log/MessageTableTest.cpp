/*
 * Pins the event message table and the text built from it: ids 1 to 6 are Hungarian, 4097 to 4102
 * English. One test compares the table and its lookup by id, the other the filled texts.
 */
#include <gtest/gtest.h>

#include "res/MessageTable.h"

using namespace vardolin;

TEST(MessageTable, HoldsExactlyTheTwelveMessages)
{
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "Esemény - %1"},         {2, "Felhasználó érkezett - %1"}, {3, "Felhasználó elment - %1"},
        {4, "Fájl megnyitása - %1"}, {5, "Fájl bezárása - %1"},        {6, "Hálózati hiba - %1"},
        {4097, "Event - %1"},        {4098, "User login - %1"},        {4099, "User logout - %1"},
        {4100, "File open - %1"},    {4101, "File close - %1"},        {4102, "Error - %1"},
    };
    std::vector<std::pair<std::uint32_t, std::string>> actual;
    for (const auto& e : res::MessageTable())
        actual.emplace_back(e.id, e.text);
    // Compared element by element, so a missing, extra or reordered entry fails as well.
    EXPECT_EQ(actual, expected);
    // 0, 7 and 4096 lie right beside the two id ranges.
    EXPECT_EQ(res::MessageText(0), nullptr);
    EXPECT_EQ(res::MessageText(7), nullptr);
    EXPECT_EQ(res::MessageText(4096), nullptr);
}

TEST(MessageTable, InsertionIsFilledOnceAndUnknownIdsShowTheText)
{
    EXPECT_EQ(res::FormatEventMessage(2, {"/PC1/JOE"}), "Felhasználó érkezett - /PC1/JOE");
    EXPECT_EQ(res::FormatEventMessage(4098, {"/PC1/JOE"}), "User login - /PC1/JOE");
    // A %1 inside the insertion stays as it is: the filled text is not scanned again.
    EXPECT_EQ(res::FormatEventMessage(4097, {"100% %1 done"}), "Event - 100% %1 done");
    EXPECT_EQ(res::FormatEventMessage(4097, {}), "Event - ");
    EXPECT_EQ(res::FormatEventMessage(7, {"bare text"}), "bare text");
}
