// The merge of one poll into the live table, hashed against all-pairs, at
// the sizes of a quiet, a busy and a very busy server with TCP/IP watching.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/Merge.h"
#include "reference/AllPairsMerge.h"

using namespace vardolin;

namespace {

// Rows first..last-1: TCP rows (empty time, port text) and sessions mixed,
// with a few identities repeated as a server lists them.
void Fill(engine::SessionTable& t, int first, int last)
{
    for (int k = first; k < last; ++k) {
        if (k % 3 == 0)
            t.AddRow("PC" + std::to_string(k / 2), "user" + std::to_string(k % 97), "00:01:00", 1, 1, 0);
        else
            t.AddRow("10." + std::to_string(k / 65536 % 256) + "." + std::to_string(k / 256 % 256) + "." +
                         std::to_string(k % 256),
                     "http»" + std::to_string(40000 + k % 20000), "", 0, 1, 0x0100007F);
    }
}

// A poll in which a twentieth of the entries left and as many arrived.
struct Poll {
    engine::SessionTable live, fresh;
    explicit Poll(int n)
    {
        Fill(live, 0, n);
        Fill(fresh, n / 20, n + n / 20);
    }
};

bool Friend(const std::string& computer, const std::string&) { return !computer.empty() && computer.back() == '7'; }

template <class MergeFn>
void Run(benchmark::State& state, MergeFn merge)
{
    Poll poll(int(state.range(0)));
    std::size_t lines = 0;
    const engine::MergeLog log = [&](int, const std::string& text, const engine::SessionTable&, int) {
        lines += text.size();
    };
    // Merging the same fresh table again is the same work: it only rewrites
    // the flags and times it took the first time.
    for (auto _ : state) {
        auto out = merge(poll.live, poll.fresh, engine::FriendTest(Friend), std::uint8_t(3), log);
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(lines);
    state.SetComplexityN(state.range(0));
}

void BM_HashedMerge(benchmark::State& state)
{
    Run(state, [](auto&&... a) { return engine::Merge(std::forward<decltype(a)>(a)...); });
}
void BM_AllPairsMerge(benchmark::State& state) { Run(state, reference::AllPairsMerge); }

}  // namespace

BENCHMARK(BM_HashedMerge)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllPairsMerge)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
