/*
 * Plays two server libraries from fields that a test sets beforehand, and records the calls for it
 * to check afterwards. Both fakes take loading and function lookup from FakeServerLibrary but
 * return data differently: FakeNetApi32 hands over a whole vector in a NetApiBuffer and counts
 * buffers given and freed, while FakeSvrApi copies into the caller's buffer only what fits. A
 * failing enumeration leaves both counts at zero.
 */
#pragma once
// Scripted server libraries: NETAPI32 (NT) and SVRAPI (Windows 9x). Each
// records what it was asked and answers from its fields.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/NetApi.h"

namespace vardolin::fakes {

// What both libraries share: loading, missing functions, balanced release.
struct FakeServerLibrary {
    bool loads = true;
    // Functions that Has denies; while the set is empty, all are present.
    std::set<platform::NetFunction> missing;
    // Only successful loads are counted, so a caller that releases just what it loaded ends with
    // the two equal.
    int loaded = 0, released = 0;

    bool Load()
    {
        if (!loads)
            return false;
        ++loaded;
        return true;
    }
    bool Has(platform::NetFunction f) const { return !missing.count(f); }
    void Release() { ++released; }
};

class FakeNetApi32 : public platform::NetApi32, public FakeServerLibrary {
public:
    // The two levels have separate results, so a test can refuse one while the other still
    // answers.
    std::uint32_t result502 = platform::NERR_Success;
    std::uint32_t result10 = platform::NERR_Success;
    std::vector<platform::SESSION_INFO_502> sessions502;
    std::vector<platform::SESSION_INFO_10> sessions10;
    std::uint32_t fileResult = platform::NERR_Success;
    std::vector<platform::FILE_INFO_3> files;
    std::uint32_t delResult = platform::NERR_Success;
    bool bufferOnFailure = false;  // a failing call still hands back a buffer
    std::string diagnostic;

    int readings = 0;                          // every TakeReading
    std::vector<std::uint32_t> sessionLevels;  // every NetSessionEnum level asked
    std::vector<std::string> fileUsers;        // every NetFileEnum qualifier
    std::vector<std::string> deleted;          // every NetSessionDel client
    // Equal when the caller has freed each buffer it was given, those from failing calls included.
    int buffersGiven = 0, buffersFreed = 0;

    bool LoadLibrary() override { return Load(); }
    bool HasFunction(platform::NetFunction f) override { return Has(f); }
    void FreeLibrary() override { Release(); }

    // The answers are the fields as they stand at each call: a reading only
    // counts.
    std::uint32_t TakeReading() override
    {
        ++readings;
        return platform::NERR_Success;
    }

    std::uint32_t NetSessionEnum(std::uint32_t level, platform::NetApiBuffer& buffer, std::uint32_t,
                                 std::uint32_t& read, std::uint32_t& total) override
    {
        sessionLevels.push_back(level);
        // Any level other than 502 is answered as level 10.
        const std::uint32_t rc = level == 502 ? result502 : result10;
        read = total = 0;
        if (rc != platform::NERR_Success) {
            // The buffer is empty but counts as given, so a caller that returns on the error
            // without freeing it shows up as one given and none freed.
            if (bufferOnFailure)
                Give(buffer, std::vector<platform::SESSION_INFO_10>{});
            return rc;
        }
        if (level == 502) {
            read = total = std::uint32_t(sessions502.size());
            // Give takes its records by value, so the field keeps its contents for the next call
            // and later changes to it do not reach a buffer already handed over.
            Give(buffer, sessions502);
        } else {
            read = total = std::uint32_t(sessions10.size());
            Give(buffer, sessions10);
        }
        return rc;
    }

    std::uint32_t NetSessionDel(const std::string& client) override
    {
        deleted.push_back(client);
        return delResult;
    }

    std::uint32_t NetFileEnum(const std::string& user, std::uint32_t, platform::NetApiBuffer& buffer, std::uint32_t,
                              std::uint32_t& read, std::uint32_t& total) override
    {
        // The qualifier is recorded but does not filter: each user gets the whole of files, so a
        // test must put there just the rows it expects.
        fileUsers.push_back(user);
        read = total = 0;
        if (fileResult != platform::NERR_Success) {
            if (bufferOnFailure)
                Give(buffer, std::vector<platform::FILE_INFO_3>{});
            return fileResult;
        }
        read = total = std::uint32_t(files.size());
        Give(buffer, files);
        return fileResult;
    }

    void NetApiBufferFree(platform::NetApiBuffer& buffer) override
    {
        // Tested before Reset, while the buffer still shows whether it held anything; releasing a
        // null one does not disturb the count.
        if (!buffer.IsNull())
            ++buffersFreed;
        buffer.Reset();
    }

    std::string LastDiagnostic() override { return diagnostic; }

private:
    template <class R>
    void Give(platform::NetApiBuffer& buffer, std::vector<R> records)
    {
        ++buffersGiven;
        buffer.Assign(std::move(records));
    }
};

class FakeSvrApi : public platform::SvrApi, public FakeServerLibrary {
public:
    std::uint32_t sessionResult = platform::NERR_Success;
    std::vector<platform::session_info_50> sessions;
    std::uint32_t fileResult = platform::NERR_Success;
    std::vector<platform::file_info_50> files;
    std::uint32_t delResult = platform::NERR_Success;

    // A deletion here is identified by client and key together, so both are kept for the test.
    struct Del {
        std::string client;
        std::int16_t key;
    };
    std::vector<Del> deleted;
    std::vector<std::uint16_t> bufferSizes;  // cbBuffer of every enumeration

    bool LoadLibrary() override { return Load(); }
    bool HasFunction(platform::NetFunction f) override { return Has(f); }
    void FreeLibrary() override { Release(); }

    // As the real library: at most cbBuffer / record size records, and
    // ERROR_MORE_DATA when more were there.
    std::uint32_t NetSessionEnum(std::int16_t, platform::SessionBuffer50& buffer, std::uint16_t cbBuffer,
                                 std::uint16_t& read, std::uint16_t& total) override
    {
        bufferSizes.push_back(cbBuffer);
        // The byte size becomes a whole number of records; the division drops a partial one at the
        // end.
        return Fill(sessions, buffer, cbBuffer / platform::kSessionInfo50Size, sessionResult, read, total);
    }
    std::uint32_t NetSessionDel(const std::string& client, std::int16_t key) override
    {
        deleted.push_back({client, key});
        return delResult;
    }
    std::uint32_t NetFileEnum(std::int16_t, platform::FileBuffer50& buffer, std::uint16_t cbBuffer,
                              std::uint16_t& read, std::uint16_t& total) override
    {
        bufferSizes.push_back(cbBuffer);
        return Fill(files, buffer, cbBuffer / platform::kFileInfo50Size, fileResult, read, total);
    }

private:
    // Copies the leading records that fit and reports how many there were. With 5 records, room
    // for 3 by cbBuffer and a buffer of 8, it copies 3, sets read to 3 and total to 5, and returns
    // ERROR_MORE_DATA. A forced failure returns before anything is copied.
    template <class R, class B>
    static std::uint32_t Fill(const std::vector<R>& src, B& buffer, std::size_t fits, std::uint32_t rc,
                              std::uint16_t& read, std::uint16_t& total)
    {
        read = total = 0;
        if (rc != platform::NERR_Success)
            return rc;
        // The buffer's real length is a limit as well, so a cbBuffer that overstates it cannot
        // make the copy run past the end.
        const std::size_t n = std::min({src.size(), fits, buffer.size()});
        std::copy_n(src.begin(), n, buffer.begin());
        // The cast loses nothing: n is at most a 16-bit byte size divided by the record size.
        read = std::uint16_t(n);
        // Capped rather than wrapped: 70000 records give 65535, where a plain cast would give
        // 4464.
        total = std::uint16_t(std::min<std::size_t>(src.size(), 0xFFFF));
        // Compares with the true source size, not the capped total; an exact fit is a success.
        return n < src.size() ? platform::ERROR_MORE_DATA : platform::NERR_Success;
    }
};

}  // namespace vardolin::fakes
