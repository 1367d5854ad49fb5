#pragma once
// The log's error report under the engine's own names, for engine code that
// tells the user of a failure it cannot carry on from.
#include "log/Errors.h"

namespace vardolin::engine {

using log::EConvertError;
using log::ReportError;

}  // namespace vardolin::engine
