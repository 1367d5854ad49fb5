// Saves the registry store over and over, as fast as it can, until it is
// killed (or a bounded number of rounds has passed). Each round writes a
// counter and a payload made from it, so a reader can tell a whole file of
// one round from a mixture.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/LinuxRegistry.h"

using namespace vardolin::platform;

std::string Payload(std::uint32_t n)
{
    return std::string(100000 + (n % 7) * 20000, char('a' + n % 26)) + std::to_string(n);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REGISTRY-FILE\n", argv[0]);
        return 2;
    }
    auto reg = MakeFileRegistry({argv[1], "/nonexistent", "/nonexistent"});
    HKEY key = 0;
    if (reg->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SoftWare\\Vardolin", 0, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return 3;
    RegData current;
    std::uint32_t n = 0;
    if (reg->RegQueryValueExA(key, "Counter", &current) == ERROR_SUCCESS)
        n = RegDwordValue(current).value_or(0);
    for (int round = 0; round < 20000; ++round) {
        ++n;
        // The payload first: a torn save would pair a new counter with an old payload.
        reg->RegSetValueExA(key, "Payload", RegString(Payload(n)));
        reg->RegSetValueExA(key, "Counter", RegDword(n));
        if (reg->RegFlushKey(key) != ERROR_SUCCESS) {
            std::fprintf(stderr, "save failed: %s\n", reg->RegLastErrorText().c_str());
            return 4;
        }
    }
    return 0;
}
