// The CSV export of `vardolin --history --csv`, read back by Python's csv
// module: every record has the fields the store holds, byte for byte, for
// names made to break a careless writer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/HistoryStore.h"
#include "history/RowFields.h"
#include "support/Child.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardolin::engine::Event;
using vardolin::engine::EventKind;
using vardolin::history::HistoryStore;
using vardolin::testsupport::Child;

// Binary mode keeps every CR and LF as written. A file that can't be opened gives an empty string,
// the same as an empty file.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two lower-case digits per byte, the same form as Python's bytes.hex(), so both sides compare as
// plain ASCII even where a name is not valid UTF-8.
std::string Hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string h;
    // Unsigned, because a byte such as 0xE2 in a signed char would be negative and index before
    // the digits. Here it gives 14 and 2, so "e2".
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// Reads the CSV strictly and prints each record's fields as hex bytes.
constexpr const char* kReader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:
    rows = [[v.encode('utf-8', 'surrogateescape').hex() for v in r] for r in csv.reader(f, strict=True)]
raw = open(sys.argv[1], 'rb').read()
print(json.dumps({'rows': rows, 'ends_crlf': raw.endswith(b'\r\n')}))
)";

TEST(CsvReadBack, PythonsCsvModuleReadsTheSameFieldsForHostileNames)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    // Removed however the test ends (kept after a failure only when asked).
    const vardolin::testsupport::TempFolder folder("vardolin-csv");
    ASSERT_FALSE(folder.Path().empty());
    const fs::path dir = folder.Path();
    const std::string path = (dir / "history.sqlite").string();

    // The literal with \xE2\x80\xAE is split because a hex escape takes every hex digit that
    // follows: joined, the "fd" of "fdp.exe" would become part of \xAE.
    const std::vector<std::string> names = {"comma,name",
                                            "\"quoted\"",
                                            "\"",
                                            "two\r\nlines",
                                            "lf\nonly",
                                            "cr\ronly",
                                            "\xE2\x80\xAE"
                                            "fdp.exe",
                                            "bad\xFF\xFEutf8\xC3",
                                            ",\",\r\n\",",
                                            " padded ",
                                            "",
                                            "plain"};
    vardolin::engine::Events events;
    // Milliseconds, raised by one for each event, so no two share a time; the last loop pairs row
    // i with event i.
    std::int64_t at = 1'797'843'600'000;
    for (const std::string& n : names) {
        Event e;
        e.kind = EventKind::FileOpened;
        e.utcMs = at++;
        // The empty name leaves this field and the detail empty, while the user becomes "u" and
        // the path "/srv/".
        e.computer = n;
        e.user = n + "u";
        e.path = "/srv/" + n;
        e.detail = n;
        events.push_back(e);
        Event l;
        l.kind = EventKind::Left;
        l.utcMs = at++;
        l.computer = n;
        l.user = n;
        l.durationSeconds = 42;
        events.push_back(l);
    }
    {
        // The block ends the writing store's life before the program opens the same file.
        HistoryStore s;
        ASSERT_TRUE(s.Open(path, HistoryStore::Mode::ReadWrite)) << s.Error();
        ASSERT_TRUE(s.Append(events));
    }

    {
        Child cli({VARDOLIN_EXE, "--history", "--csv"}, dir / "out.csv", {{{"VARDOLIN_HISTORY", path}}});
        ASSERT_TRUE(cli.WaitExit(30000ms));
        ASSERT_EQ(cli.ExitCode(), 0) << ReadAll(dir / "out.csv");
    }
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(dir / "reader.py") << kReader;
    {
        // The reader is strict: malformed quoting raises an error in Python, which shows here as a
        // non-zero exit code.
        Child py({"python3", (dir / "reader.py").string(), (dir / "out.csv").string()}, dir / "py.out");
        ASSERT_TRUE(py.WaitExit(30000ms));
        ASSERT_EQ(py.ExitCode(), 0) << ReadAll(dir / "py.out");
    }
    const auto got = nlohmann::json::parse(ReadAll(dir / "py.out"));
    // Taken from the raw bytes, since the csv module drops the line ends from the rows it returns.
    EXPECT_TRUE(got["ends_crlf"].get<bool>());
    HistoryStore r;
    ASSERT_TRUE(r.Open(path, HistoryStore::Mode::ReadOnly));
    const auto rows = r.Query({});
    // One more for the header: 12 names with two events each make 24 rows and 25 records. A
    // mismatch stops here, before the indexing below.
    ASSERT_EQ(got["rows"].size(), rows.size() + 1);
    std::vector<std::string> header;
    for (const auto& h : vardolin::history::RowFieldNames())
        header.push_back(Hex(h));
    EXPECT_EQ(got["rows"][0].get<std::vector<std::string>>(), header);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> want;
        for (const auto& f : vardolin::history::RowFieldTexts(rows[i]))
            want.push_back(Hex(f));
        EXPECT_EQ(got["rows"][i + 1].get<std::vector<std::string>>(), want) << "record " << i + 1;
        // And the stored texts are the ones given.
        EXPECT_EQ(rows[i].event.computer, events[i].computer);
    }
}

}  // namespace
