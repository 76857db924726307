// The launcher's error box: localised texts for an error code shown through the desktop's zenity,
// or printed to standard output when zenity does not answer.
#pragma once

#include <string>

// An error box that can show the launcher's texts for one error code.
class ErrorDialog {
public:
    virtual ~ErrorDialog() = default;
    // Shows the box for errorCode (decimal text) and returns when it was closed.
    virtual void Display(const std::string& errorCode) = 0;
};

class LinuxDialogBox : public ErrorDialog {
public:
    ~LinuxDialogBox() override;
    void Display(const std::string& errorCode) override;
};
