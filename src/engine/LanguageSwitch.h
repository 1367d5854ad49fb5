#pragma once
// A switch of the interface language with the poll held still: the windows
// re-read the grids and menus a poll tick fills while the texts change.
#include <cstdint>

namespace vardolin::engine {

class Poller;

// Pauses the poller's polling around config::ApplyLanguage(languageId).
void SwitchLanguage(Poller& poller, std::uint32_t languageId);

}  // namespace vardolin::engine
