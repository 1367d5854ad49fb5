// The server library's calls answered from the file server's readings, for
// the callers that still enumerate records. SVRAPI (Windows 9x) never loads
// here.
#include <memory>
#include <mutex>

#include "platform/NetApi.h"
#include "platform/SambaServer.h"
#include "platform/linux/SambaServer.h"

namespace vardolin::platform {
namespace {

// Answers the enumeration calls from one held Reading, which TakeReading replaces and the
// enumerations share. Each caller gets its own shared pointer, so a reading being listed stays
// alive and unchanged while another thread puts a new one in its place. The mutex guards only that
// pointer, and the diagnostic text is kept per thread.
class SambaNetApi final : public NetApi32 {
public:
    // There is no library to load here, so loading and every function lookup succeed and the
    // callers go on to the calls below.
    bool LoadLibrary() override { return true; }
    bool HasFunction(NetFunction) override { return true; }
    void FreeLibrary() override {}

    std::uint32_t TakeReading() override
    {
        // Read before the lock is taken, so that a slow reading does not hold up threads that
        // enumerate from the previous one.
        auto reading = std::make_shared<const Reading>(Use<SambaServer>().Read(ReadingLevel::Full));
        Tell(reading->result.detail);
        std::lock_guard<std::mutex> held(mutex_);
        // A failed reading is kept too: later enumerations then return its code instead of listing
        // older records as current.
        reading_ = reading;
        return reading->result.code;
    }

    std::uint32_t NetSessionEnum(std::uint32_t level, NetApiBuffer& buffer, std::uint32_t, std::uint32_t& entriesRead,
                                 std::uint32_t& totalEntries) override
    {
        // The counts and the buffer are cleared before any check, so an early return leaves the
        // caller with no records from a previous call.
        entriesRead = totalEntries = 0;
        buffer.Reset();
        // Levels 502 and 10 are the two that are filled in below; others are refused before a
        // reading is fetched.
        if (level != 502 && level != 10)
            return ERROR_INVALID_LEVEL;
        const auto reading = ReadingToAnswer();
        Tell(reading->result.detail);
        if (!reading->result.ok())
            return reading->result.code;
        if (level == 502) {
            std::vector<SESSION_INFO_502> recs;
            for (const Session& s : reading->sessions) {
                SESSION_INFO_502 r;
                r.sesi502_cname = s.shownName;
                r.sesi502_peer = s.peerAddress;
                r.sesi502_username = s.user;
                r.sesi502_num_opens = s.openCount;
                r.sesi502_time = SecondsConnected(*reading, s);
                recs.push_back(std::move(r));
            }
            // The count must be taken before recs is moved into the buffer. Both counts are equal
            // because all records are handed over in one call, and the unnamed size argument is
            // ignored.
            entriesRead = totalEntries = static_cast<std::uint32_t>(recs.size());
            buffer.Assign(std::move(recs));
        } else {
            std::vector<SESSION_INFO_10> recs;
            // The records are filled by position, so a change in the field order of
            // SESSION_INFO_10 must be followed here. The fourth value is a fixed 0.
            for (const Session& s : reading->sessions)
                recs.push_back({s.shownName, s.user, SecondsConnected(*reading, s), 0, s.peerAddress});
            entriesRead = totalEntries = static_cast<std::uint32_t>(recs.size());
            buffer.Assign(std::move(recs));
        }
        return NERR_Success;
    }

    std::uint32_t NetSessionDel(const std::string& unc) override
    {
        // At least one character must follow the two backslashes: "\\PC1" passes and gives "PC1",
        // while "\\" alone is refused.
        if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\')
            return ERROR_INVALID_PARAMETER;
        // The held reading is not renewed by this, so enumerations go on answering from it until
        // the next TakeReading.
        const Result r = Use<SambaServer>().EndClientSessions(unc.substr(2));
        Tell(r.detail);
        return r.code;
    }

    std::uint32_t NetFileEnum(const std::string& userName, std::uint32_t level, NetApiBuffer& buffer, std::uint32_t,
                              std::uint32_t& entriesRead, std::uint32_t& totalEntries) override
    {
        entriesRead = totalEntries = 0;
        buffer.Reset();
        if (level != 3)
            return ERROR_INVALID_LEVEL;
        const auto reading = ReadingToAnswer();
        Tell(reading->result.detail);
        if (!reading->result.ok())
            return reading->result.code;
        std::vector<FILE_INFO_3> recs;
        for (const OpenFile& f : reading->files) {
            // An empty user name selects the files of all users; otherwise the counts below cover
            // the matching files only.
            if (!userName.empty() && !samba::SameName(f.user, userName))
                continue;
            FILE_INFO_3 r;
            r.fi3_id = f.id;
            r.fi3_pathname = f.path;
            r.fi3_username = f.user;
            recs.push_back(std::move(r));
        }
        entriesRead = totalEntries = static_cast<std::uint32_t>(recs.size());
        buffer.Assign(std::move(recs));
        return NERR_Success;
    }

    std::string LastDiagnostic() override { return ThreadDiagnostic(); }

private:
    // The latest reading; without one a reading of its own, not kept.
    std::shared_ptr<const Reading> ReadingToAnswer()
    {
        {
            // The inner block releases the lock before the fallback reading is taken. As that one
            // is not kept, a session and a file enumeration without a TakeReading before them each
            // read the server and may show different moments.
            std::lock_guard<std::mutex> held(mutex_);
            if (reading_)
                return reading_;
        }
        return std::make_shared<const Reading>(Use<SambaServer>().Read(ReadingLevel::Full));
    }
    static std::string& ThreadDiagnostic()
    {
        // One text per thread: LastDiagnostic gives what was last told on the calling thread, so
        // it has to be asked there and before the next call.
        thread_local std::string diag;
        return diag;
    }
    static void Tell(const std::string& diag) { ThreadDiagnostic() = diag; }

    std::mutex mutex_;
    std::shared_ptr<const Reading> reading_;
};

// Stands in where the SVRAPI interface is asked for: loading fails, and a caller that enumerates
// anyway gets zero counts and NERR_ServerNotStarted, with its buffer left untouched.
class AbsentSvrApi final : public SvrApi {
public:
    bool LoadLibrary() override { return false; }
    bool HasFunction(NetFunction) override { return false; }
    void FreeLibrary() override {}
    std::uint32_t NetSessionEnum(std::int16_t, SessionBuffer50&, std::uint16_t, std::uint16_t& read,
                                 std::uint16_t& total) override
    {
        read = total = 0;
        return NERR_ServerNotStarted;
    }
    std::uint32_t NetSessionDel(const std::string&, std::int16_t) override { return NERR_ServerNotStarted; }
    std::uint32_t NetFileEnum(std::int16_t, FileBuffer50&, std::uint16_t, std::uint16_t& read,
                              std::uint16_t& total) override
    {
        read = total = 0;
        return NERR_ServerNotStarted;
    }
};

}  // namespace

template <>
NetApi32& SystemInstance<NetApi32>()
{
    // Built on the first call and shared by all callers from then on, which is what lets a reading
    // taken by one caller serve another's enumeration.
    static SambaNetApi instance;
    return instance;
}

template <>
SvrApi& SystemInstance<SvrApi>()
{
    static AbsentSvrApi instance;
    return instance;
}

}  // namespace vardolin::platform
