/*
 * Maps numeric error codes to fixed English sentences by searching a constant table, so the
 * wording does not depend on the system's language or on errno. The table is built at compile time
 * and never changes, which lets several threads ask at once without a lock. Each answer is a new
 * string that the caller owns.
 */
#include <utility>

#include "platform/ErrorText.h"

namespace vardolin::platform {
namespace {

// The Windows texts of the codes the platform layers give back.
constexpr std::pair<std::uint32_t, const char*> kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {29, "The system cannot write to the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {59, "An unexpected network error occurred."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {1003, "Cannot complete this function."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1062, "The service has not been started."},
    {1168, "Element not found."},
    {1460, "This operation returned because the timeout period expired."},
    {2114, "The Server service is not started."},
    {2312, "A session does not exist with that computer name."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did not "
            "receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

std::string SysErrorMessage(std::uint32_t code)
{
    // A linear search, so the table's order does not matter for correctness; if a number were
    // listed twice, the first entry would win. The texts are stored without a line end, which is
    // added here: 5 gives "Access is denied." followed by \r\n.
    for (const auto& [number, text] : kMessages)
        if (number == code)
            return std::string(text) + "\r\n";
    // A code without an entry still yields a usable line with the number in decimal: 7 gives
    // "Unknown error 7." and the same line end, so the result is never empty.
    return "Unknown error " + std::to_string(code) + ".\r\n";
}

}  // namespace vardolin::platform
