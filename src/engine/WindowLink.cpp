/*
 * Keeps one process-wide pointer to the main window's link, null until one is set, without owning
 * it.
 */
#include "engine/WindowLink.h"

namespace vardolin::engine {
namespace {
MainWindowLink*& Slot()
{
    static MainWindowLink* link = nullptr;
    return link;
}
}  // namespace

void SetMainWindowLink(MainWindowLink* link) { Slot() = link; }
MainWindowLink* MainWindow() { return Slot(); }

}  // namespace vardolin::engine
