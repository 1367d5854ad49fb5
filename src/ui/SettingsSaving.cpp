#include "ui/SettingsSaving.h"

#include <unistd.h>

#include "config/ExceptionList.h"
#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/TcpKick.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/Win32Errors.h"
#include "res/Texts.h"
#include "service/ServiceLink.h"

namespace vardolin::ui {

namespace {

bool SaveFiles(unsigned parts)
{
    bool ok = true;
    // The settings' save writes the exception list too.
    if (parts & SaveSettingsAndList)
        ok = config::SaveSettings();
    else if (parts & SaveExceptionList)
        ok = config::SaveExceptionEntries();
    // The port file does not depend on the settings and is still written.
    if (parts & SavePortTable)
        config::WritePortTable();
    return ok;
}

// Whether this user may not write the settings' folder (or, before a first
// save made it, the nearest folder there is): then the files are root's,
// and the service keeps them. A user's own settings file (VARDOLIN_REGISTRY
// in a folder of their own) is theirs to write.
bool SettingsAreRoots()
{
    std::string folder = platform::Use<platform::Registry>().RegStoreFile();
    for (int depth = 0; depth < 64; ++depth) {
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos)
            return ::access(".", W_OK) != 0;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        if (::access(folder.c_str(), F_OK) == 0)
            return ::access(folder.c_str(), W_OK) != 0;
        if (folder == "/")
            break;
    }
    return true;
}

}  // namespace

bool SaveHeld(service::ServiceLink* link, unsigned parts, const std::string& loadedLogPath)
{
    if (link == nullptr || !SettingsAreRoots())
        return SaveFiles(parts);
    service::SettingsValues values;
    if (parts & SaveSettingsAndList)
        values = service::SettingsValuesOf(config::Settings(), config::Settings().LogPath != loadedLogPath);
    if (parts & (SaveSettingsAndList | SaveExceptionList))
        values.exceptions = config::ExceptionTable().Rows();
    if (parts & SavePortTable)
        values.ports = config::PortTable().Rows();
    const auto outcome = link->SaveSettings(values);
    if (!outcome)
        return SaveFiles(parts);
    if (outcome->code == 0)
        return true;
    const std::string text = outcome->code == platform::ERROR_ACCESS_DENIED || outcome->diag.empty()
                                 ? engine::KickErrorText(outcome->code)
                                 : outcome->diag;
    platform::ShowMessage(text, res::sProgramTitle, platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

}  // namespace vardolin::ui
