/*
 * Builds events in memory and gives each HistoryTest its own temporary folder. SetUp only names
 * the store file in path and does not create it, so a test can open a new store there or find
 * none. TearDown removes the folder with whatever the test left in it.
 */
#pragma once
// A fresh folder for each test's store, and events made to order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Event.h"
#include "history/HistoryStore.h"

namespace vardolin::historytest {

namespace fs = std::filesystem;
using engine::Event;
using engine::EventKind;

// 2026-12-21 09:00:00 UTC
inline constexpr std::int64_t kT0 = 1'797'843'600'000;

inline Event Ev(EventKind kind, std::int64_t utcMs, std::string computer, std::string user, bool isFriend = false)
{
    Event e;
    e.kind = kind;
    e.utcMs = utcMs;
    e.computer = std::move(computer);
    e.user = std::move(user);
    e.isFriend = isFriend;
    return e;
}

// utcMs is the end of the stay: 65 seconds at kT0 + 65'000 put its start at kT0.
inline Event Left(std::int64_t utcMs, std::string computer, std::string user, std::int64_t seconds,
                  bool isFriend = false)
{
    Event e = Ev(EventKind::Left, utcMs, std::move(computer), std::move(user), isFriend);
    e.durationSeconds = seconds;
    return e;
}

class HistoryTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string path;

    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "vardolin-history-XXXXXX").string();
        // mkdtemp writes the real name over the X's in t, so dir can be taken only afterwards.
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        path = (dir / "history.sqlite").string();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace vardolin::historytest
