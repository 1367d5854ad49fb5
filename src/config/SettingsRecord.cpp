/*
 * Hands out a function-local TSettings, built on first use.
 */
#include "config/Settings.h"

namespace vardolin::config {

TSettings& Settings()
{
    static TSettings settings;
    return settings;
}

}  // namespace vardolin::config
