// Zizediziv's main form: the shell's splash, tray and menu
// (common/ui/ServiceMain.h) with the service's own items, the ECR choice and
// the receipt lines editor, and its help.
#pragma once

#include "common/ui/ServiceMain.h"
#include "zizediziv/Zizediziv.h"

class TfmZizedizivMain : public TfmServiceMain {
    Q_OBJECT
public:
    explicit TfmZizedizivMain(TZizediziv& service, QWidget* parent = nullptr);

protected:
    void RunCommand(const TServiceMenuItem& item) override;
    QString HelpText() const override;

private:
    TZizediziv& zizediziv_;
};
