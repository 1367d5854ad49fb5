// The program's own work of one poll tick on the platform side at 1,000 to
// 20,000 open files, with smbstatus's answers given as text (its runs cost
// nothing here): the plain text read into a snapshot, the sessions as level
// 502 records and the opens as level 3 records with their ids. "full" is a
// reading whose session lines are as the last one left them (one text run),
// "again" a reading answered again while the state files show no change.
// CPU time per tick is the figure (the goal is at most 10 ms at 20,000).
// BM_StateFingerprint is the change signal's pass over state files of that
// many opens (a record of a few hundred bytes for each open in locking.tdb,
// twenty sessions and tree connections).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/types.h>
#include <tdb.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/SambaChange.h"
#include "platform/linux/SambaReading.h"
#include "platform/linux/SambaServer.h"

using namespace vardolin::platform;
using namespace vardolin::platform::samba;

namespace {

std::string Sample(const std::string& name)
{
    std::ifstream in(std::string(VARDOLIN_SOURCE_DIR) + "/tests/fixtures/smbstatus/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ProcessResult Printed(std::string out)
{
    ProcessResult r;
    r.started = true;
    r.exitStatus = 0;
    r.out = std::move(out);
    return r;
}

// The real sample's sessions (two smbd processes) holding n files between
// them, in the plain text's form.
std::string PlainText(std::size_t n)
{
    const std::string sample = Sample("24_plain.f.txt");
    std::string_view head, listing;
    SplitPlainText(sample, head, listing);
    std::string text(head);
    text += "\nLocked files:\nPid          User(ID)   DenyMode   Access      R/W        Oplock           SharePath   "
            "Name   Time\n"
            "--------------------------------------------------------------------------------------------------\n";
    for (std::size_t i = 0; i < n; ++i)
        text += std::string(i % 2 ? "31981" : "31982") +
                "        65534      DENY_NONE  0x120089    RDWR       NONE             /tmp/perf-smb/share   many/s" +
                std::to_string(i % 20) + "/f" + std::to_string(i) + "   Sat Jan  2 19:49:20 2027\n";
    return text + "\n";
}

void BM_PlatformTick(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    const bool again = state.range(1) == 1;
    const ProcessResult plain = Printed(PlainText(n));
    const ProcessResult sessions = Printed(Sample("24_plain.p.json"));
    const ProcessResult tcons = Printed(Sample("24_plain.S.json"));
    const StatusRunner run = [&](const std::vector<std::string>& args) {
        return args.size() == 1 ? plain : args[1] == "-p" ? sessions : tcons;
    };
    const std::vector<std::string> shares = {"/tmp/perf-smb/share"};
    TextReading carried;
    std::int64_t ms = 0;
    SkippedReadings skip({[](std::string&) { return std::optional<std::uint64_t>(1); },
                          [](std::uint64_t) { return true; }, [&] { return ms; }, [] { return std::int64_t(0); }});
    FileIds ids;
    // The first reading asks for the sessions' JSON and gives every open
    // its id: the ticks after it are the steady state.
    const auto tick = [&] {
        const ReadingResult r = skip.Read([&] { return ReadSnapshot(run, shares, kTextListingFrom, true, carried); },
                                          again);
        auto reading = ReadingOf(r.snap, vardolin::platform::ReadingLevel::Full, ids, 1900000000, nullptr, nullptr);
        benchmark::DoNotOptimize(reading.sessions.data());
        benchmark::DoNotOptimize(reading.files.data());
        return r;
    };
    const ReadingResult first = tick();
    if (first.code != 0 || first.snap.opens.size() != n) {
        state.SkipWithError(("the reading did not read: " + first.diag).c_str());
        return;
    }
    for (auto _ : state)
        tick();
    state.counters["files"] = double(n);
    state.counters["answered_again"] = double(skip.Skipped());
}

void BM_StateFingerprint(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    std::string dir = std::filesystem::temp_directory_path().string() + "/vardolin-bench-tdb-XXXXXX";
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::vector<std::string> files = StateFiles(dir);
    const std::size_t counts[] = {n, 20, 20};
    for (std::size_t f = 0; f < files.size(); ++f) {
        TDB_CONTEXT* t = tdb_open(files[f].c_str(), 10007, TDB_DEFAULT, O_RDWR | O_CREAT, 0600);
        for (std::size_t i = 0; t && i < counts[f]; ++i) {
            std::string key = "key-" + std::to_string(i), value(300, char('a' + i % 26));
            TDB_DATA k{reinterpret_cast<unsigned char*>(key.data()), key.size()};
            TDB_DATA v{reinterpret_cast<unsigned char*>(value.data()), value.size()};
            tdb_store(t, k, v, TDB_REPLACE);
        }
        if (t)
            tdb_close(t);
    }
    std::string why;
    for (auto _ : state)
        if (!StateFingerprint(files, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    std::filesystem::remove_all(dir);
    state.counters["files"] = double(n);
}
BENCHMARK(BM_StateFingerprint)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(BM_PlatformTick)
    ->ArgsProduct({{1000, 3000, 10000, 20000}, {0, 1}})
    ->ArgNames({"files", "again"})
    ->Unit(benchmark::kMillisecond);
