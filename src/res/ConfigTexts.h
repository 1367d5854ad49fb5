#pragma once
#include <initializer_list>
#include <string>

#include "res/Texts.h"

namespace vardolin::res {

// Texts of the settings, the exception list and the port table.
inline constexpr const char* sExceptionsHeader = QT_TRANSLATE_NOOP("aConst", "Név,Cím");
inline constexpr const char* sPortHeader = QT_TRANSLATE_NOOP("aConst", "\"Port száma\",\"Port neve\",Megjegyzés");
inline constexpr const char* sPortNameEmpty = QT_TRANSLATE_NOOP("aConst", "A port neve nem lehet üres!");
inline constexpr const char* sPortNumberBad = QT_TRANSLATE_NOOP("aConst", "A megadott portszám nem megfelelő!");
inline constexpr const char* sPortsReadError = QT_TRANSLATE_NOOP("aConst", "Nem tudom beolvasni a(z) %1 fájlt: %2");
inline constexpr const char* sPortsWriteError = QT_TRANSLATE_NOOP(
    "aConst", "Nem tudom kiírni a(z) %1 fájlt, a portok listája nincs elmentve: %2");
inline constexpr const char* sRegistryBroken = QT_TRANSLATE_NOOP(
    "aConst",
    "A(z) %1 beállításfájl %2. sora hibás (%3). A beállítások alapértéken maradnak, és a program ezt a fájlt nem "
    "írja felül.");
// Why a reload keeps the running settings: a line that does not parse (%1
// the line, %2 what is wrong), or a store without the program's settings.
inline constexpr const char* sRegistryLineReason = QT_TRANSLATE_NOOP("aConst", "%1. sor: %2");
inline constexpr const char* sRegistryNoSettings = QT_TRANSLATE_NOOP(
    "aConst", "üres, vagy nincsenek benne a program beállításai");
inline constexpr const char* sRegistryUnreadable = QT_TRANSLATE_NOOP(
    "aConst",
    "A(z) %1 beállításfájl nem olvasható (%2). A beállítások alapértéken maradnak, és a program ezt a fájlt nem "
    "írja felül.");
inline constexpr const char* sRegistryNotOverwritten = QT_TRANSLATE_NOOP(
    "aConst", "a(z) %1 beállításfájl %2. sora hibás (%3), ezért a program nem írja felül");
inline constexpr const char* sRegistryErrorCode = QT_TRANSLATE_NOOP("aConst", "registry hibakód: %1");
inline constexpr const char* sValuesSkipped = QT_TRANSLATE_NOOP(
    "aConst", "A következő tárolt értékek hibásak, helyettük az alapértéket használom: %1");
// %1 the settings file, %2 why; the store is machine-wide, so an ordinary
// user is told how to use a file of their own.
inline constexpr const char* sSettingsNotSaved = QT_TRANSLATE_NOOP(
    "aConst",
    "A beállítások nem lettek elmentve a(z) %1 fájlba: %2\nSaját beállításfájlt a VARDOLIN_REGISTRY környezeti "
    "változóval adhat meg, például: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin");
inline constexpr const char* sExceptionsNotSaved = QT_TRANSLATE_NOOP(
    "aConst", "A kivételek listája nem lett elmentve a(z) %1 fájlba: %2\nSaját beállításfájlt a VARDOLIN_REGISTRY "
              "környezeti változóval adhat meg, például: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin");
inline constexpr const char* sAutostartNotSaved = QT_TRANSLATE_NOOP(
    "aConst", "Az automatikus indítás beállítása nem sikerült: %1");

// What is wrong with a settings file that does not parse, one text for each
// fault the reader tells (%1 the bad item where the fault names one).
inline constexpr const char* sRegLoneSurrogate = QT_TRANSLATE_NOOP(
    "aConst", "az UTF-16 szövegben párja nélküli helyettesítő kódegység áll");
inline constexpr const char* sRegOddUtf16Length = QT_TRANSLATE_NOOP("aConst",
                                                                    "az UTF-16 szöveg bájtjainak száma páratlan");
inline constexpr const char* sRegNotRegedit5 = QT_TRANSLATE_NOOP("aConst",
                                                                 "nem „Windows Registry Editor Version 5.00” fájl");
inline constexpr const char* sRegKeyWithoutBracket = QT_TRANSLATE_NOOP("aConst", "a kulcs sorából hiányzik a záró ]");
inline constexpr const char* sRegEmptyKeyName = QT_TRANSLATE_NOOP("aConst", "üres a kulcs neve");
inline constexpr const char* sRegValueOutsideKey = QT_TRANSLATE_NOOP("aConst", "érték áll kulcson kívül");
inline constexpr const char* sRegNameWithoutQuote = QT_TRANSLATE_NOOP("aConst",
                                                                      "az érték nevéből hiányzik a záró idézőjel");
inline constexpr const char* sRegNotKeyOrValue = QT_TRANSLATE_NOOP("aConst", "se nem kulcs, se nem érték");
inline constexpr const char* sRegEqualsMissing = QT_TRANSLATE_NOOP("aConst", "az érték neve után hiányzik az =");
inline constexpr const char* sRegTextWithoutQuote = QT_TRANSLATE_NOOP("aConst", "a szövegből hiányzik a záró idézőjel");
inline constexpr const char* sRegAfterClosingQuote = QT_TRANSLATE_NOOP("aConst",
                                                                       "a záró idézőjel után még karakterek állnak");
inline constexpr const char* sRegBadDword = QT_TRANSLATE_NOOP("aConst",
                                                              "a dword értékhez 1–8 hexadecimális számjegy kell");
inline constexpr const char* sRegBadHexType = QT_TRANSLATE_NOOP("aConst", "hibás a hex(típus)");
inline constexpr const char* sRegColonMissing = QT_TRANSLATE_NOOP("aConst", "a hex után hiányzik a :");
inline constexpr const char* sRegContinuedAtEnd = QT_TRANSLATE_NOOP("aConst", "a fájl végén folytatott sor áll");
inline constexpr const char* sRegBadHexByte = QT_TRANSLATE_NOOP("aConst", "hibás hexadecimális bájt: „%1”");
inline constexpr const char* sRegOddTextLength = QT_TRANSLATE_NOOP("aConst", "a szöveg bájtjainak száma páratlan");
inline constexpr const char* sRegUnknownType = QT_TRANSLATE_NOOP("aConst", "ismeretlen az érték típusa");

// Fills %1, %2, ... in a program text.
inline std::string Format(std::string text, std::initializer_list<std::string> args)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only one digit is read, so %10 means the first argument followed by 0. A % at the end,
        // or before anything but 1 to 9, is copied.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t n = std::size_t(text[i + 1] - '1');
            // A number beyond the arguments stays visible: with two arguments, %3 comes out as %3.
            if (n < args.size()) {
                // The inserted text is not scanned again, so a file name holding %2 stays intact.
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace vardolin::res
