/*
 * Keeps the run's window record in a function-local static, created on the first call.
 */
#include "ui/widgets/Windows.h"

namespace vardolin::ui {

AppWindows& Windows()
{
    static AppWindows windows;
    return windows;
}

}  // namespace vardolin::ui
