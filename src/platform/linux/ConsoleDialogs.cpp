#include <cstdio>

#include "platform/Dialogs.h"

namespace vardolin::platform {
namespace {

// Used until the window implementation is installed, and by tools and tests
// that run without a display: the text goes to standard error and the
// default answer comes back.
class ConsoleDialogs final : public Dialogs {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        const bool second = (flags & MB_DEFBUTTON2) != 0;
        switch (flags & MB_TYPEMASK) {
        case MB_YESNO: return second ? IDNO : IDYES;
        case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
        default: return IDOK;
        }
    }
};

}  // namespace

template <>
Dialogs& SystemInstance<Dialogs>()
{
    static ConsoleDialogs dialogs;
    return dialogs;
}

}  // namespace vardolin::platform
