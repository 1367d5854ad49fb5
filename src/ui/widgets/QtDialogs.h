#pragma once
#include "platform/Dialogs.h"

namespace vardolin::ui {

// The message box as a modal QMessageBox; installed once the application
// object exists.
class QtDialogs final : public platform::Dialogs {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
};

}  // namespace vardolin::ui
