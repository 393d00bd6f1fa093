// salesposter's main form: the shell's splash, tray and menu
// (common/ui/ServiceMain.h) with the service's own items (the ECR choice,
// the coded-barcode editor, the options), its help, and a status window
// whose Ctrl+Alt+Shift+F7 tries the report of an uncaught exception.
#pragma once

#include "common/ui/ServiceMain.h"
#include "salesposter/Salesposter.h"

class TfmSalesposterMain : public TfmServiceMain {
    Q_OBJECT
public:
    explicit TfmSalesposterMain(TSalesposter& service, QWidget* parent = nullptr);

protected:
    void RunCommand(const TServiceMenuItem& item) override;
    void Closing() override { salesposter_.Closing(); }
    QString HelpText() const override;
    TTrayMenuMargin MenuMargin() const override;
    std::unique_ptr<TfmServiceStatus> MakeStatusWindow() override;

private:
    TSalesposter& salesposter_;
};
