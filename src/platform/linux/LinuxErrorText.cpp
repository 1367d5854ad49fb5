#include <utility>

#include "platform/ErrorText.h"

namespace vardolin::platform {
namespace {

struct Message {
    std::uint32_t code;
    const char* english;
    const char* hungarian;
};

// The Windows texts of the codes the platform layers give back, in English
// and in Hungarian.
constexpr Message kMessages[] = {
    {0, "The operation completed successfully.", "A művelet sikeresen befejeződött."},
    {1, "Incorrect function.", "Helytelen függvény."},
    {2, "The system cannot find the file specified.", "A rendszer nem találja a megadott fájlt."},
    {3, "The system cannot find the path specified.", "A rendszer nem találja a megadott elérési utat."},
    {4, "The system cannot open the file.", "A rendszer nem tudja megnyitni a fájlt."},
    {5, "Access is denied.", "A hozzáférés megtagadva."},
    {6, "The handle is invalid.", "A leíró érvénytelen."},
    {8, "Not enough memory resources are available to process this command.",
     "Nincs elég memória a parancs végrehajtásához."},
    {13, "The data is invalid.", "Az adatok érvénytelenek."},
    {29, "The system cannot write to the specified device.", "A rendszer nem tud írni a megadott eszközre."},
    {31, "A device attached to the system is not functioning.",
     "A rendszerhez csatlakoztatott egyik eszköz nem működik."},
    {32, "The process cannot access the file because it is being used by another process.",
     "A folyamat nem fér hozzá a fájlhoz, mert azt egy másik folyamat használja."},
    {50, "The request is not supported.", "A kérés nem támogatott."},
    {59, "An unexpected network error occurred.", "Váratlan hálózati hiba történt."},
    {87, "The parameter is incorrect.", "A paraméter helytelen."},
    {112, "There is not enough space on the disk.", "Nincs elég hely a lemezen."},
    {122, "The data area passed to a system call is too small.", "A rendszerhívásnak átadott adatterület túl kicsi."},
    {183, "Cannot create a file when that file already exists.", "Nem hozható létre a fájl, mert már létezik."},
    {234, "More data is available.", "További adatok érhetők el."},
    {259, "No more data is available.", "Nincs több adat."},
    {1003, "Cannot complete this function.", "A funkció nem hajtható végre."},
    {1009, "The configuration registry database is corrupt.", "A konfigurációs beállításjegyzék-adatbázis sérült."},
    {1010, "The configuration registry key is invalid.", "A konfigurációs beállításjegyzék-kulcs érvénytelen."},
    {1062, "The service has not been started.", "A szolgáltatás nincs elindítva."},
    {1168, "Element not found.", "Az elem nem található."},
    {1460, "This operation returned because the timeout period expired.",
     "A művelet az időkorlát lejárta miatt fejeződött be."},
    {2114, "The Server service is not started.", "A Kiszolgáló szolgáltatás nincs elindítva."},
    {2312, "A session does not exist with that computer name.", "Ezzel a számítógépnévvel nincs munkamenet."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed.",
     "Az alkalmazás nem hívta meg a WSAStartup függvényt, vagy a WSAStartup hívása nem sikerült."},
    {11001, "No such host is known.", "Nincs ilyen ismert gazdagép."},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local server did not receive a "
     "response from an authoritative server.",
     "Ez általában átmeneti hiba a gazdagépnév feloldásakor: a helyi kiszolgáló nem kapott választ egy mérvadó "
     "kiszolgálótól."},
    {11003, "A non-recoverable error occurred during a database lookup.",
     "Helyrehozhatatlan hiba történt az adatbázis-keresés közben."},
    {11004, "The requested name is valid, but no data of the requested type was found.",
     "A kért név érvényes, de a kért típusú adat nem található."},
};

}  // namespace

std::string SysErrorMessage(std::uint32_t code, std::uint32_t languageId)
{
    const bool hungarian = languageId == kMessageLanguageHungarian;
    for (const Message& m : kMessages)
        if (m.code == code)
            return std::string(hungarian ? m.hungarian : m.english) + "\r\n";
    return (hungarian ? "Ismeretlen hiba: " + std::to_string(code) : "Unknown error " + std::to_string(code)) + ".\r\n";
}

}  // namespace vardolin::platform
