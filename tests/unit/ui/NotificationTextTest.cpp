// The desktop notification's words: which events become one, and a body in
// which no network text can carry markup, control or reordering characters.
#include <gtest/gtest.h>

#include "ui/NotificationText.h"

namespace vardolin::ui {
namespace {

// The local time is fixed so that the bodies below can be compared as whole strings. tcp keeps its
// default; a test of a connection row sets it afterwards.
engine::Event Make(engine::EventKind kind, bool isFriend, std::string computer = "PC1", std::string user = "anna")
{
    engine::Event e;
    e.kind = kind;
    e.isFriend = isFriend;
    e.computer = std::move(computer);
    e.user = std::move(user);
    e.local = platform::FromCivil({2024, 3, 9, 14, 5, 7, 0});
    return e;
}

TEST(NotificationText, OnlyEnemyArrivalsUnlessEveryArrivalAndDepartureIsAskedFor)
{
    using K = engine::EventKind;
    // With on false, every alone brings nothing. With on true, every widens the choice to friends
    // and departures, but file openings, kicks and errors stay silent even then.
    struct Case {
        K kind;
        bool isFriend, on, every, notifies;
    } cases[] = {
        {K::Arrived, false, true, false, true}, {K::Arrived, true, true, false, false},
        {K::Left, false, true, false, false},   {K::Arrived, false, false, true, false},
        {K::Arrived, true, true, true, true},   {K::Left, true, true, true, true},
        {K::Left, false, false, true, false},   {K::FileOpened, false, true, true, false},
        {K::Kicked, false, true, true, false},  {K::Error, false, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Notifies(Make(c.kind, c.isFriend), c.on, c.every), c.notifies)
            << int(c.kind) << " friend " << c.isFriend << " on " << c.on << " every " << c.every;
}

TEST(NotificationText, BodyTellsComputerUserAndTimeWithNetworkTextsEscaped)
{
    struct Case {
        std::string computer, user, computerShown, userShown;
    } cases[] = {
        {"PC1", "anna", "PC1", "anna"},
        {"<b>PC</b>", "a&b", "&lt;b&gt;PC&lt;/b&gt;", "a&amp;b"},
        // A line break cannot forge a line of its own, a bidi override
        // cannot reorder the address, an existing entity stays text.
        {"PC\n10.0.0.1", "x\u202e1.0", "PC\\x0a10.0.0.1", "x\\u202e1.0"},
        {"&lt;", "\\u202e", "&amp;lt;", "\\\\u202e"},
    };
    for (const Case& c : cases) {
        const NotificationText n = NotificationFor(Make(engine::EventKind::Arrived, false, c.computer, c.user));
        EXPECT_EQ(n.summary, "Ellenség érkezett");
        // The whole body is compared, so the two breaks between its three lines are the only ones
        // allowed.
        EXPECT_EQ(n.body, "Gép: " + c.computerShown + "\nFelhasználó: " + c.userShown + "\nIdő: 2024-03-09 14:05:07")
            << c.computer;
    }
}

TEST(NotificationText, HeadingByKindAndSideAndPortsForATcpRow)
{
    EXPECT_EQ(NotificationFor(Make(engine::EventKind::Arrived, true)).summary, "Kivétel érkezett");
    EXPECT_EQ(NotificationFor(Make(engine::EventKind::Left, false)).summary, "Ellenség elment");
    EXPECT_EQ(NotificationFor(Make(engine::EventKind::Left, true)).summary, "Kivétel elment");
    // For a connection the user field holds the ports, remote before local; the tcp flag turns the
    // label from Felhasználó to Portok.
    engine::Event tcp = Make(engine::EventKind::Arrived, false, "127.0.0.6", "40000»445");
    tcp.tcp = true;
    EXPECT_EQ(NotificationFor(tcp).body, "Gép: 127.0.0.6\nPortok: 40000»445\nIdő: 2024-03-09 14:05:07");
}

}  // namespace
}  // namespace vardolin::ui
