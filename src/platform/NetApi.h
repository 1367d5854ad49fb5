#pragma once
// The LAN Manager server functions: NETAPI32.DLL of the NT family and
// SVRAPI.DLL of Windows 9x, with the records, levels and result codes the
// engine reads. Both are reached as a "library" that is loaded, asked for its
// functions by name and released, as the engine does on Windows; on Linux
// NETAPI32 always loads (backed by Samba) and SVRAPI never does.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/Seam.h"

namespace vardolin::platform {

// Result codes.
constexpr std::uint32_t NERR_Success = 0;
constexpr std::uint32_t ERROR_INVALID_LEVEL = 124;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t NERR_ServerNotStarted = 2114;
constexpr std::uint32_t NERR_InternalError = 2140;
constexpr std::uint32_t NERR_ClientNameNotFound = 2312;

constexpr std::uint32_t MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;

// NT records (strings already converted to the program's UTF-8).
struct SESSION_INFO_502 {
    std::string sesi502_cname;
    std::string sesi502_username;
    std::uint32_t sesi502_num_opens = 0;
    std::uint32_t sesi502_time = 0;  // seconds connected
    std::uint32_t sesi502_idle_time = 0;
    std::uint32_t sesi502_user_flags = 0;
    std::string sesi502_cltype_name;
    std::string sesi502_transport;
    // Where the session's connection really comes from, as a numeric
    // address ("" when the server does not say). The computer name above is
    // the client's own claim; this is not.
    std::string sesi502_peer;
};

struct SESSION_INFO_10 {
    std::string sesi10_cname;
    std::string sesi10_username;
    std::uint32_t sesi10_time = 0;
    std::uint32_t sesi10_idle_time = 0;
    std::string sesi10_peer;  // as sesi502_peer
};

struct FILE_INFO_3 {
    std::uint32_t fi3_id = 0;
    std::uint32_t fi3_permissions = 0;
    std::uint32_t fi3_num_locks = 0;
    std::string fi3_pathname;
    std::string fi3_username;
};

// An answer buffer that the library allocated. It is freed by
// NetApiBufferFree or, whatever path the caller takes, when it goes out of
// scope; a null buffer holds nothing.
class NetApiBuffer {
public:
    using Records = std::variant<std::vector<SESSION_INFO_502>, std::vector<SESSION_INFO_10>, std::vector<FILE_INFO_3>>;

    bool IsNull() const { return !records_; }
    void Reset() { records_.reset(); }
    template <class R>
    void Assign(std::vector<R> records)
    {
        records_ = std::make_unique<Records>(std::move(records));
    }
    // The records as R, or an empty list when the buffer is null or holds
    // another level.
    template <class R>
    const std::vector<R>& As() const
    {
        static const std::vector<R> none;
        if (!records_)
            return none;
        const auto* v = std::get_if<std::vector<R>>(records_.get());
        return v ? *v : none;
    }

private:
    std::unique_ptr<Records> records_;
};

// Which function of a server library the caller wants bound.
enum class NetFunction { NetSessionEnum, NetSessionDel, NetFileEnum, NetApiBufferFree };

// NETAPI32.DLL. Server, base path and resume handle are always "none" in this
// program, so they are not part of the calls.
class NetApi32 {
public:
    virtual ~NetApi32() = default;
    virtual bool LoadLibrary() = 0;
    virtual bool HasFunction(NetFunction f) = 0;
    virtual void FreeLibrary() = 0;

    // Levels 502 and 10. Every record is returned whatever the count;
    // the buffer may be set also on failure.
    virtual std::uint32_t NetSessionEnum(std::uint32_t level, NetApiBuffer& buffer, std::uint32_t prefMaxLen,
                                         std::uint32_t& entriesRead, std::uint32_t& totalEntries) = 0;
    // client "\\NAME" (two backslashes and the computer text), no user: ends
    // every session of that client computer. 0 only once the server no
    // longer lists them; a client that stays gives an error, never 0.
    virtual std::uint32_t NetSessionDel(const std::string& uncClientName) = 0;
    // Level 3; user selects that user's opens (ignoring case), "" all.
    virtual std::uint32_t NetFileEnum(const std::string& userName, std::uint32_t level, NetApiBuffer& buffer,
                                      std::uint32_t prefMaxLen, std::uint32_t& entriesRead,
                                      std::uint32_t& totalEntries) = 0;
    virtual void NetApiBufferFree(NetApiBuffer& buffer) { buffer.Reset(); }

    // Takes one reading of the server; NetSessionEnum and NetFileEnum then
    // answer from it (with its result code when it failed) until the next
    // reading, so that one poll's sessions and open files are one moment of
    // the server and the server is asked once per poll. The open-files
    // window's enumerations between polls answer from the latest reading.
    // May run on another thread than the enumerations. A library that keeps
    // no readings asks the server at every call and answers 0 here.
    virtual std::uint32_t TakeReading() { return NERR_Success; }

    // What the last failed call of the calling thread left for the error
    // entry beside its code (for example the first line smbstatus wrote to
    // standard error); "" if none.
    virtual std::string LastDiagnostic() { return {}; }
};

template <>
NetApi32& SystemInstance<NetApi32>();

// Windows 9x records (caller's buffers of fixed-size records).
struct session_info_50 {
    std::string sesi50_cname;
    std::string sesi50_username;
    std::uint32_t sesi50_key = 0;
    std::uint16_t sesi50_num_conns = 0;
    std::uint16_t sesi50_num_opens = 0;
    std::uint32_t sesi50_time = 0;
    std::uint32_t sesi50_idle_time = 0;
    std::uint8_t sesi50_protocol = 0;
};

struct file_info_50 {
    std::uint32_t fi50_id = 0;
    std::uint16_t fi50_permissions = 0;
    std::uint16_t fi50_num_locks = 0;
    std::string fi50_pathname;
    std::string fi50_username;
    std::string fi50_sharename;
};

// Record sizes of the 32-bit layout; the caller's buffers hold 513 records.
constexpr std::uint16_t kSessionInfo50Size = 26;
constexpr std::uint16_t kFileInfo50Size = 20;
constexpr std::size_t kSvrApiRecords = 513;
constexpr std::uint16_t kSessionBuffer50Bytes = kSessionInfo50Size * kSvrApiRecords;  // 13338
constexpr std::uint16_t kFileBuffer50Bytes = kFileInfo50Size * kSvrApiRecords;         // 10260

using SessionBuffer50 = std::array<session_info_50, kSvrApiRecords>;
using FileBuffer50 = std::array<file_info_50, kSvrApiRecords>;

// SVRAPI.DLL (Windows 9x). Never loads on Linux; tests reach it through fakes.
// The library writes at most cbBuffer / record size records.
class SvrApi {
public:
    virtual ~SvrApi() = default;
    virtual bool LoadLibrary() = 0;
    virtual bool HasFunction(NetFunction f) = 0;
    virtual void FreeLibrary() = 0;

    virtual std::uint32_t NetSessionEnum(std::int16_t level, SessionBuffer50& buffer, std::uint16_t cbBuffer,
                                         std::uint16_t& entriesRead, std::uint16_t& totalAvail) = 0;
    virtual std::uint32_t NetSessionDel(const std::string& clientName, std::int16_t reserved) = 0;
    virtual std::uint32_t NetFileEnum(std::int16_t level, FileBuffer50& buffer, std::uint16_t cbBuffer,
                                      std::uint16_t& entriesRead, std::uint16_t& totalAvail) = 0;
};

template <>
SvrApi& SystemInstance<SvrApi>();

}  // namespace vardolin::platform
