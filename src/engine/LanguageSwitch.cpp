/*
 * Applies a new language under a scoped poll pause.
 */
#include "engine/LanguageSwitch.h"

#include "config/Language.h"
#include "engine/Poller.h"

namespace vardolin::engine {

void SwitchLanguage(Poller& poller, std::uint32_t languageId)
{
    // A named object, so it lives until ApplyLanguage has returned.
    PollPause pause(poller);
    config::ApplyLanguage(languageId);
}

}  // namespace vardolin::engine
