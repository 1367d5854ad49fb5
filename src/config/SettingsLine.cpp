#include "config/SettingsLine.h"

#include <string>

#include "config/Settings.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "res/LogTexts.h"
#include "res/Texts.h"
#include "res/VersionText.h"

namespace vardolin::config {

void LogSettings()
{
    const auto& s = Settings();
    std::string line = log::FormatArg(res::Tr(res::sLogOptions), std::to_string(int(s.LogLevel)));
    if (s.WatchTcpIp) {
        line += res::Tr(res::sOn);
        line = log::FormatArg(res::Tr(s.SmartTcpIp ? res::sTcpSmart : res::sTcpFull), line);
    } else {
        line += res::Tr(res::sOff);
    }
    line = log::FormatArg(res::Tr(res::sLogResolve), line);
    line += res::Tr(s.ResolveHost ? res::sOn : res::sOff);
    line += ",";
    line += log::FormatArg(res::Tr(res::sLogVersion), res::OwnVersionText());
    log::WriteLog(log::lkEvent, line);
}

}  // namespace vardolin::config
