#pragma once
// The interface language. Hungarian is built in; a language module is a Qt
// translation file named after the executable, in the program's data folder
// (beside the executable, or <prefix>/share/vardolin when installed). Switching installs
// the module (and Qt's own translation of its dialogs and buttons) and lets
// every window re-read its texts on QEvent::LanguageChange; the main window
// follows the check marks of its language menu items through the switch
// listener.
#include <cstdint>
#include <functional>
#include <string>

class QTranslator;

namespace vardolin::config {

// The file a language module would be in for the executable at exePath:
// the extension of the file name (not of a folder) replaced by "HUN" for
// 1038 and "ENU" for any other language, or the two-letter "HU"/"EN" when
// shortForm is set. A file name without an extension (a leading "." does not
// start one) gets the extension appended. "" for an empty path.
std::string LanguageModuleName(const std::string& exePath, std::uint32_t languageId, bool shortForm);

// Loads the module of the language from the program's data folder (the long
// name first, then the short one) and makes it the current one, with Qt's
// own translation for the language. Returns the module, or nullptr when
// neither file exists or loads; the current module (and Qt's translation)
// then stay as they were.
QTranslator* LoadLanguageModule(std::uint32_t languageId);

// Makes module the source of every text, releases the module it replaces,
// and returns module. nullptr goes back to the state before any module
// loaded: the built-in Hungarian texts, and Qt's own texts untranslated.
QTranslator* SetResourceModule(QTranslator* module);

// Qt's own translation for languageId, from Qt's translations folder
// (QLibraryInfo::TranslationsPath; Debian's qt6-translations-l10n): the file
// qtbase_hu.qm for Hungarian, "" for English, which Qt speaks untranslated.
std::string QtTranslationFile(std::uint32_t languageId);

// Puts Qt's own texts (the standard buttons of every question, the colour
// and file dialogs, the edit menus of the fields) into languageId, replacing
// the Qt translation installed before. A language module that loads calls
// this itself, so Qt's texts always follow the program's. Returns false when
// the Hungarian file is missing or unreadable: Qt's texts are English then.
bool LoadQtTranslation(std::uint32_t languageId);

// Qt's own translation in use, or nullptr while Qt speaks English.
QTranslator* CurrentQtTranslation();

// The module in use, or nullptr while the built-in texts are used.
QTranslator* CurrentLanguageModule();

// Switches the interface to languageId (1033 or 1038, the tags of the menu
// items "&Angol" and "&Magyar"): tells the listener (check marks), sets
// UserLanguage, loads the module and, when one loaded, lets the existing
// windows re-read their texts. A missing module leaves every text as it is.
// The caller holds the poll still around it (engine::SwitchLanguage).
void ApplyLanguage(std::uint32_t languageId);

// Called at every switch with the chosen language, before its module loads.
// One listener (the main window); an empty function removes it.
void SetLanguageSwitchListener(std::function<void(std::uint32_t)> listener);

}  // namespace vardolin::config
