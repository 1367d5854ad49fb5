/*
 * Maps event kinds to fixed texts with static storage, so the returned view never dangles.
 */
#include "engine/Event.h"

namespace vardolin::engine {

std::string_view EventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Arrived: return "arrived";
    case EventKind::Left: return "left";
    case EventKind::FileOpened: return "file-opened";
    case EventKind::FileClosed: return "file-closed";
    case EventKind::Kicked: return "kicked";
    case EventKind::Error: return "error";
    case EventKind::Interrupted: return "interrupted";
    }
    // Reached only by a value outside the enumerators, such as EventKind(7).
    return "error";
}

}  // namespace vardolin::engine
