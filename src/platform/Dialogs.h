#pragma once
#include <string>

#include "platform/Seam.h"

namespace vardolin::platform {

// MessageBox flags and answers, with their Win32 values.
enum MessageBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
// The second button (No of Yes/No, Cancel of OK/Cancel) is the one Enter
// presses: for questions whose Yes throws something away.
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_TYPEMASK = 0x0F;
constexpr unsigned MB_ICONMASK = 0xF0;

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The modal message box. The program installs a window implementation once
// the application object exists; before that (and without a display) the
// system instance writes the text to standard error and gives the default
// answer (OK, or Yes for a question; the second button with MB_DEFBUTTON2).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

template <>
Dialogs& SystemInstance<Dialogs>();

inline int ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    return Use<Dialogs>().MessageBox(text, caption, flags);
}

}  // namespace vardolin::platform
