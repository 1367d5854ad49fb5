#pragma once
// The wire's request that closes one connection: the op ("tcp-del" for an
// IPv4 connection, "tcp6-del" for an IPv6 one) and the row that names it,
// written into a request object. The window's kick and the grid view's
// per-row kick both build it here, so the two cannot drift apart.
#include <nlohmann/json_fwd.hpp>

#include "platform/TcpTable.h"

namespace vardolin::service {

void PutCloseRequest(const platform::Connection& connection, nlohmann::json& request);

}  // namespace vardolin::service
