#pragma once
// A switch of the interface language with the poll held still: the windows
// re-read the grids and menus a poll tick fills while the texts change.
#include <cstdint>

namespace vardolin::engine {

class Monitor;

// Pauses the monitor's polling around config::ApplyLanguage(languageId).
void SwitchLanguage(Monitor& monitor, std::uint32_t languageId);

}  // namespace vardolin::engine
