// Saves over and over, as fast as it can, until it is killed (or a bounded
// number of rounds has passed). Two modes:
//   config_save_loop REGISTRY-FILE
//     the registry store alone: each round writes a counter and a payload
//     made from it, so a reader can tell a whole file of one round from a
//     mixture. It prints "saved" once its first save is on the disk, so a
//     killer on a busy machine can be sure to aim past it;
//   config_save_loop --program FOLDER FIRST-ROUND
//     what the program saves: the settings (SaveSettings), the exception
//     list (SaveExceptionEntries) and "Ports.dat" (WritePortTable) of savetest rounds,
//     with the store in VARDOLIN_REGISTRY and "Ports.dat" in FOLDER. It
//     prints "ready" once started up, so the killer can aim at the saves,
//     and "saved" once its first round is done.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SaveRounds.h"
#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "fakes/Fakes.h"
#include "platform/linux/LinuxRegistry.h"

using namespace vardolin;
using namespace vardolin::platform;

namespace {

std::string Payload(std::uint32_t n)
{
    return std::string(100000 + (n % 7) * 20000, char('a' + n % 26)) + std::to_string(n);
}

int StoreLoop(const char* file)
{
    auto reg = MakeFileRegistry({file, "/nonexistent", "/nonexistent"});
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
        if (round == 0) {
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

int ProgramLoop(const std::string& folder, std::uint32_t first)
{
    fakes::FakeOs os;
    os.exePath = folder + "/Vardolin";
    fakes::FakeDialogs dialogs;
    ScopedInstall<Os> osGuard(os);
    ScopedInstall<Dialogs> dialogsGuard(dialogs);
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::uint32_t n = first; n < first + 5000; ++n) {
        config::Settings() = savetest::SettingsOfRound(n);
        config::ExceptionTable().Assign(savetest::ExceptionRowsOfVersion(2 * n));
        const bool settings = config::SaveSettings();
        config::ExceptionTable().Assign(savetest::ExceptionRowsOfVersion(2 * n + 1));
        const bool robList = config::SaveExceptionEntries();
        config::PortTable().Assign(savetest::PortsOfRound(n));
        const bool ports = config::WritePortTable();
        if (!settings || !robList || !ports) {
            for (const auto& s : dialogs.shown)
                std::fprintf(stderr, "save failed: %s\n", s.text.c_str());
            return 4;
        }
        if (n == first) {
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2)
        return StoreLoop(argv[1]);
    if (argc == 4 && std::string(argv[1]) == "--program")
        return ProgramLoop(argv[2], std::uint32_t(std::strtoul(argv[3], nullptr, 10)));
    std::fprintf(stderr, "usage: %s REGISTRY-FILE | --program FOLDER FIRST-ROUND\n", argv[0]);
    return 2;
}
