/*
 * Answers lookups by linear search through lists that a test fills in beforehand. NameOf goes from
 * address to name and AddressesOf from name to addresses, each choosing its IPv4 or IPv6 list by
 * the family. Something not listed fails with lookupError, which a test can change to play another
 * failure. Nothing is cached, so a change to the lists shows in the next call.
 */
#pragma once
// A resolver with scripted answers, and every lookup it was asked for.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/AddressText.h"
#include "platform/NameLookup.h"

namespace vardolin::fakes {

// A name's IPv4 addresses, in network order.
struct Host {
    std::string name;
    std::vector<std::uint32_t> addresses;
};

class FakeNameLookup : public platform::NameLookup {
public:
    std::string hostname = "TESTHOST";
    std::uint32_t hostnameError = 0;  // the host name's lookup fails with this code
    // name -> IPv4 addresses; IPv4 address (network order) -> name; the
    // same for IPv6.
    std::vector<std::pair<std::string, Host>> names;
    std::vector<std::pair<std::uint32_t, std::string>> addresses;
    std::vector<std::pair<platform::In6Addr, std::string>> addresses6;
    std::vector<std::pair<std::string, std::vector<platform::In6Addr>>> names6;
    std::uint32_t lookupError = platform::kHostNotFound;  // for what is not listed
    std::vector<std::string> nameLookups, name6Lookups;
    std::vector<std::uint32_t> addrLookups;

    platform::Result HostName(std::string& name) override
    {
        // A failure leaves the caller's name as it was.
        if (hostnameError != 0)
            return platform::Result::Failed(hostnameError);
        name = hostname;
        return platform::Result::Ok();
    }

    platform::Result NameOf(platform::AddressFamily family, const platform::AddressBytes& address,
                            std::string& name) override
    {
        if (family == platform::AddressFamily::IPv4) {
            std::uint32_t v4;
            // The first four bytes are copied unchanged, so v4 stays in network order and compares
            // directly with the keys of addresses.
            std::memcpy(&v4, address.data(), 4);
            // Recorded before the search, so failed lookups count too. Only IPv4 addresses are
            // recorded here; the IPv6 branch keeps no record.
            addrLookups.push_back(v4);
            for (auto& [a, n] : addresses)
                if (a == v4)
                    return Found(name, n);
        } else {
            for (auto& [a, n] : addresses6)
                if (a == address)
                    return Found(name, n);
        }
        return platform::Result::Failed(lookupError);
    }

    platform::Result AddressesOf(platform::AddressFamily family, const std::string& name,
                                 std::vector<platform::AddressBytes>& out) override
    {
        // Cleared before the search, so a failed lookup leaves no addresses from an earlier call.
        out.clear();
        if (family == platform::AddressFamily::IPv4) {
            nameLookups.push_back(name);
            for (auto& [n, host] : names)
                if (n == name) {
                    for (std::uint32_t a : host.addresses) {
                        // An IPv4 address fills the first four bytes; the braces make the rest
                        // zero.
                        platform::AddressBytes bytes{};
                        std::memcpy(bytes.data(), &a, 4);
                        out.push_back(bytes);
                    }
                    // The first matching entry decides, and a listed name without addresses
                    // succeeds with an empty list.
                    return platform::Result::Ok();
                }
        } else {
            name6Lookups.push_back(name);
            for (auto& [n, list] : names6)
                if (n == name) {
                    out.assign(list.begin(), list.end());
                    return platform::Result::Ok();
                }
        }
        return platform::Result::Failed(lookupError);
    }

private:
    static platform::Result Found(std::string& name, const std::string& n)
    {
        name = n;
        return platform::Result::Ok();
    }
};

}  // namespace vardolin::fakes
