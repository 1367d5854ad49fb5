#pragma once
// The tray icon's tooltip: the counts, each worded for its number, and the
// alarm state, in the current language.
#include <cstdint>
#include <string>

namespace vardolin::ui {

std::string TrayToolTipText(std::uint32_t sessions, std::uint32_t opens, bool alarm);

}  // namespace vardolin::ui
