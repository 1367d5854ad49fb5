/*
 * Turns one stored event into export text: a list of fields, a CSV record or a JSON object. The
 * CSV record is built from the list while the JSON object is filled separately, so a new field has
 * to go into the names, the texts, the table of client texts and the JSON, at the same place in
 * each.
 */
#include "history/RowFields.h"

#include <nlohmann/json.hpp>

#include "history/Csv.h"
#include "history/TimeText.h"

namespace vardolin::history {

bool HasFriendStatus(engine::EventKind kind)
{
    using engine::EventKind;
    return kind == EventKind::Arrived || kind == EventKind::Left || kind == EventKind::Interrupted ||
           kind == EventKind::Kicked;
}

const std::vector<std::string>& RowFieldNames()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const std::vector<std::string> names = {"id",         "kind",  "time",    "utc_ms", "computer", "address",
                                                   "user",       "ports", "tcp",     "friend", "start_ms", "end_ms",
                                                   "duration_s", "path",  "file_id", "call",   "code",     "detail"};
    return names;
}

std::vector<std::string> RowFieldTexts(const HistoryRow& row)
{
    const engine::Event& e = row.event;
    const bool span = row.hasSpan;
    // The event's user member holds the ports when tcp is set: it goes to the ports column then,
    // and the user column stays empty. Start, end and duration are empty unless the row has a
    // span.
    return {std::to_string(row.id),
            std::string(engine::EventKindName(e.kind)),
            FormatIsoLocal(e.utcMs),
            std::to_string(e.utcMs),
            e.computer,
            e.address,
            e.tcp ? std::string() : e.user,
            e.tcp ? e.user : std::string(),
            e.tcp ? "1" : "0",
            e.isFriend ? "1" : "0",
            span ? std::to_string(row.startMs) : std::string(),
            span ? std::to_string(row.endMs) : std::string(),
            span ? std::to_string(e.durationSeconds) : std::string(),
            e.path,
            e.fileId,
            e.call,
            std::to_string(e.code),
            e.detail};
}

std::string RowCsvRecord(const HistoryRow& row)
{
    // computer, address, user, ports, path, file_id, call, detail
    static const bool chosen[] = {false, false, false, false, true, true, true, true,  false,
                                  false, false, false, false, true, true, true, false, true};
    std::vector<std::string> fields = RowFieldTexts(row);
    // Checks the table's own length at compile time; the list's length is known only at run time,
    // so the loop is bounded by both.
    static_assert(std::size(chosen) == 18);
    for (std::size_t i = 0; i < fields.size() && i < std::size(chosen); ++i)
        if (chosen[i])
            fields[i] = SpreadsheetSafe(fields[i]);
    return CsvRecord(fields);
}

std::string RowJson(const HistoryRow& row)
{
    const engine::Event& e = row.event;
    const bool span = row.hasSpan;
    nlohmann::ordered_json j;
    j["id"] = row.id;
    j["kind"] = std::string(engine::EventKindName(e.kind));
    j["time"] = FormatIsoLocal(e.utcMs);
    j["utc_ms"] = e.utcMs;
    j["computer"] = e.computer;
    j["address"] = e.address;
    j["user"] = e.tcp ? std::string() : e.user;
    j["ports"] = e.tcp ? e.user : std::string();
    j["tcp"] = e.tcp;
    j["friend"] = e.isFriend;
    // Both branches are wrapped as JSON because a number and nullptr have no common type for the
    // conditional.
    j["start_ms"] = span ? nlohmann::ordered_json(row.startMs) : nlohmann::ordered_json(nullptr);
    j["end_ms"] = span ? nlohmann::ordered_json(row.endMs) : nlohmann::ordered_json(nullptr);
    j["duration_s"] = span ? nlohmann::ordered_json(e.durationSeconds) : nlohmann::ordered_json(nullptr);
    j["path"] = e.path;
    j["file_id"] = e.fileId;
    j["call"] = e.call;
    j["code"] = e.code;
    j["detail"] = e.detail;
    // Indent -1 keeps the object on one line; with the default handler dump would throw on bytes
    // that are not UTF-8.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vardolin::history
