#pragma once
// The engine's name lookups for the exception list's blank fields.
#include "config/ExceptionList.h"

namespace vardolin::engine {

// hostOf is ResolveAddress, addressOf ResolveName.
config::NameLookup ResolveLookup();

}  // namespace vardolin::engine
