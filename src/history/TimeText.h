#pragma once
// Instants as ISO 8601 texts, for the command line and the exports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardolin::history {

// "2026-12-21", "2026-12-21T22:30", "2026-12-21 22:30:15.250", each with
// an optional "Z", "+01:00", "+0100" or "+01" (a "T" or one blank between
// date and time). Without a zone the text is the local wall clock; a date
// alone is its midnight. Milliseconds since 1970 UTC, or nothing for a text
// that is not such an instant (a 30 February included).
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// The instant as the local wall clock with its offset:
// "2026-12-21T22:30:15.250+01:00". Any value prints whole: an instant
// before 1970 counts its milliseconds up from the second before it, and
// one beyond what the local clock can show is printed in UTC ("+00:00").
std::string FormatIsoLocal(std::int64_t utcMs);

// The whole seconds at or before the instant and the milliseconds after
// them (0..999), for every value (no overflow at the ends).
void SplitMs(std::int64_t utcMs, std::int64_t& seconds, int& ms);

// A duration as "H:MM:SS", a negative one with a leading "-"
// ("-0:00:05"), for every value.
std::string DurationText(std::int64_t seconds);

}  // namespace vardolin::history
