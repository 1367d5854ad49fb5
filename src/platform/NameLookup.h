#pragma once
// Host names and addresses as the system's resolver knows them. Every
// answer is a Result: 0, or the resolver's failure as the log and the user
// see it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/Seam.h"
#include "platform/TcpTable.h"

namespace vardolin::platform {

// The resolver's failures. "No such host" and "no address data" are the
// ordinary answers for names without an entry; the others are faults.
inline constexpr std::uint32_t kHostNotFound = 11001;
inline constexpr std::uint32_t kTryAgain = 11002;
inline constexpr std::uint32_t kNoRecovery = 11003;
inline constexpr std::uint32_t kNoData = 11004;

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // This computer's host name.
    virtual Result HostName(std::string& name) = 0;
    // The host name of an address (IPv4: the first four bytes); an address
    // without a name is kHostNotFound, never its own text.
    virtual Result NameOf(AddressFamily family, const AddressBytes& address, std::string& name) = 0;
    // The name's addresses of one family in the resolver's order, none
    // repeated (IPv4: in the first four bytes).
    virtual Result AddressesOf(AddressFamily family, const std::string& name, std::vector<AddressBytes>& addresses) = 0;
};

template <>
NameLookup& SystemInstance<NameLookup>();

}  // namespace vardolin::platform
