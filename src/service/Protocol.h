#pragma once
// The monitor service's wire: one JSON object per line, each way, described
// in docs/service-protocol.md. Every text a client or the server sends
// (client computer names, user names, paths) travels as a JSON string and
// is never read as anything but data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/TcpTable.h"
#include "service/ServerReading.h"
#include "service/SettingsSave.h"

namespace vardolin::service {

inline constexpr int kProtocolVersion = 1;
// A request longer than this (without its line end) is refused and the
// connection closed: no request of this protocol comes near it.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// Nesting deeper than this is refused before it is parsed.
inline constexpr int kMaxRequestDepth = 8;
// An answer the client accepts: a reading of a very large server.
inline constexpr std::size_t kMaxAnswerBytes = 512u * 1024u * 1024u;

// What a client may see and do, decided per connection.
enum class Access { Full, Restricted };

// The state a tcp-del or tcp6-del row names: the only change a client may
// ask of a connection is its close.
inline constexpr std::uint32_t kCloseState = 12;

enum class Op { Hello, Reading, SessionDel, TcpDel, Tcp6Del, SettingsSave, Grid, Settings };

struct Request {
    std::optional<std::int64_t> id;  // echoed in the answer
    Op op = Op::Hello;
    std::string client;  // SessionDel: "\\" "\\" and the computer
    // TcpDel, Tcp6Del: the state asked for (kCloseState closes) and the
    // connection's endpoints.
    std::uint32_t tcpState = 0;
    platform::Connection connection;
    std::shared_ptr<const SettingsValues> values;  // SettingsSave
};

// Why a request was refused; the words are the error names of the document.
struct RequestError {
    std::optional<std::int64_t> id;
    std::string error;
    std::string message;
};

std::variant<Request, RequestError> ParseRequest(std::string_view line);

// Requests, as a client sends them (each ends in '\n').
std::string HelloRequest(std::int64_t id);
std::string ReadingRequest(std::int64_t id);
std::string SessionDelRequest(std::int64_t id, const std::string& uncClientName);
// tcp-del for an IPv4 connection, tcp6-del for an IPv6 one.
std::string TcpDelRequest(std::int64_t id, const platform::Connection& connection);
std::string SettingsSaveRequest(std::int64_t id, const SettingsValues& values);

// Answers, as the service sends them (each ends in '\n').
std::string HelloAnswer(const std::optional<std::int64_t>& id, Access access, const std::string& account);
std::string ReadingAnswer(const std::optional<std::int64_t>& id, const platform::Reading& reading);
std::string CodeAnswer(const std::optional<std::int64_t>& id, std::uint32_t code, const std::string& diag);
std::string ErrorAnswer(const std::optional<std::int64_t>& id, const std::string& error, const std::string& message);

// An answer as the client reads it.
struct Answer {
    std::optional<std::int64_t> id;
    std::string error;  // set when the service refused the request
    std::string message;
    std::optional<Access> access;              // hello
    std::optional<platform::Reading> reading;  // reading
    std::optional<std::uint32_t> code;         // session-del, tcp-del
    std::string diag;
};
// Nothing when the line is not an answer of this protocol's version.
// receivedAt (Unix seconds) stands for the moment of a reading whose sender
// did not say.
std::optional<Answer> ParseAnswer(std::string_view line, std::int64_t receivedAt = 0);

}  // namespace vardolin::service
