#pragma once
#include "engine/SessionTable.h"

namespace vardolin::engine {

// Appends the machine's TCP connections that have a remote partner to table,
// one row per connection (all of them, or in restricted mode only those whose
// remote port has no name in the port table).
void ReadTcpTable(TSgS& table);

}  // namespace vardolin::engine
