// The message boxes of the interactive programs: QMessageBox, application
// modal, with the buttons and icon the MB_* flags name.
#pragma once

#include "platform/MessageBox.h"

class TQtMessageBoxSink : public TMessageBoxSink {
public:
    int Show(const TMessageBoxRequest& request) override;
};

// Installs one program-wide TQtMessageBoxSink.
void InstallQtMessageBoxes();
