#include "engine/ResolveLookup.h"

#include "engine/Resolve.h"

namespace vardolin::engine {

config::NameLookup ResolveLookup() { return {ResolveAddress, ResolveName}; }

}  // namespace vardolin::engine
