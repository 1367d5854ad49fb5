#include "engine/LanguageSwitch.h"

#include "config/Language.h"
#include "engine/Monitor.h"

namespace vardolin::engine {

void SwitchLanguage(Monitor& monitor, std::uint32_t languageId)
{
    PollPause pause(monitor);
    config::ApplyLanguage(languageId);
}

}  // namespace vardolin::engine
