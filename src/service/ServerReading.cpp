#include "service/ServerReading.h"

#include <QString>

namespace vardolin::service {

using namespace platform;

namespace {

bool SameUser(const std::string& a, const std::string& b)
{
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

template <class R>
std::vector<R> Records(const NetApiBuffer& buffer, std::uint32_t read)
{
    const auto& all = buffer.As<R>();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(read, all.size()))};
}

}  // namespace

ServerReading ReadingOf(NetApi32& net)
{
    ServerReading r;
    std::uint32_t read = 0, total = 0;
    {
        NetApiBuffer b;
        r.result502 = net.NetSessionEnum(502, b, MAX_PREFERRED_LENGTH, read, total);
        if (r.result502 == NERR_Success)
            r.sessions502 = Records<SESSION_INFO_502>(b, read);
        else
            r.diag = net.LastDiagnostic();
    }
    if (r.result502 == NERR_Success) {
        // The same sessions without their counts: level 10 of a server that
        // answers level 502 is the same list, and asking it again would cost
        // a second pass over the reading.
        r.sessions10.reserve(r.sessions502.size());
        for (const SESSION_INFO_502& s : r.sessions502)
            r.sessions10.push_back(
                {s.sesi502_cname, s.sesi502_username, s.sesi502_time, s.sesi502_idle_time, s.sesi502_peer});
    } else {
        NetApiBuffer b;
        read = total = 0;
        r.result10 = net.NetSessionEnum(10, b, MAX_PREFERRED_LENGTH, read, total);
        if (r.result10 == NERR_Success)
            r.sessions10 = Records<SESSION_INFO_10>(b, read);
        else if (r.diag.empty())
            r.diag = net.LastDiagnostic();
    }
    {
        NetApiBuffer b;
        read = total = 0;
        r.resultFiles = net.NetFileEnum("", 3, b, MAX_PREFERRED_LENGTH, read, total);
        if (r.resultFiles == NERR_Success)
            r.files = Records<FILE_INFO_3>(b, read);
        else if (r.diag.empty())
            r.diag = net.LastDiagnostic();
    }
    return r;
}

ServerReading RestrictedView(const ServerReading& full)
{
    ServerReading r;
    r.result = full.result;
    r.result502 = ERROR_ACCESS_DENIED;
    r.result10 = full.result10;
    r.sessions10 = full.sessions10;
    r.resultFiles = ERROR_ACCESS_DENIED;
    // The server's words may name files or paths: only what level 10 shows.
    return r;
}

ServerReading UnreadableReading(std::uint32_t result, const std::string& diag)
{
    ServerReading r;
    r.result = result;
    r.result502 = r.result10 = r.resultFiles = result;
    r.diag = diag;
    return r;
}

void ReadingAnswers::Hold(std::shared_ptr<const ServerReading> reading)
{
    std::lock_guard<std::mutex> held(mutex_);
    reading_ = std::move(reading);
}

std::shared_ptr<const ServerReading> ReadingAnswers::Held() const
{
    std::lock_guard<std::mutex> held(mutex_);
    return reading_;
}

std::uint32_t ReadingAnswers::NetSessionEnum(std::uint32_t level, NetApiBuffer& buffer, std::uint32_t& entriesRead,
                                             std::uint32_t& totalEntries) const
{
    entriesRead = totalEntries = 0;
    buffer.Reset();
    if (level != 502 && level != 10)
        return ERROR_INVALID_LEVEL;
    const auto r = Held();
    if (!r)
        return ERROR_INVALID_DATA;
    if (level == 502) {
        if (r->result502 != NERR_Success)
            return r->result502;
        entriesRead = totalEntries = static_cast<std::uint32_t>(r->sessions502.size());
        buffer.Assign(r->sessions502);
        return NERR_Success;
    }
    if (r->result10 != NERR_Success)
        return r->result10;
    entriesRead = totalEntries = static_cast<std::uint32_t>(r->sessions10.size());
    buffer.Assign(r->sessions10);
    return NERR_Success;
}

std::uint32_t ReadingAnswers::NetFileEnum(const std::string& userName, std::uint32_t level, NetApiBuffer& buffer,
                                          std::uint32_t& entriesRead, std::uint32_t& totalEntries) const
{
    entriesRead = totalEntries = 0;
    buffer.Reset();
    if (level != 3)
        return ERROR_INVALID_LEVEL;
    const auto r = Held();
    if (!r)
        return ERROR_INVALID_DATA;
    if (r->resultFiles != NERR_Success)
        return r->resultFiles;
    std::vector<FILE_INFO_3> files;
    if (userName.empty())
        files = r->files;
    else
        for (const FILE_INFO_3& f : r->files)
            if (SameUser(f.fi3_username, userName))
                files.push_back(f);
    entriesRead = totalEntries = static_cast<std::uint32_t>(files.size());
    buffer.Assign(std::move(files));
    return NERR_Success;
}

}  // namespace vardolin::service
