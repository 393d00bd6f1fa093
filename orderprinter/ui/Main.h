// orderprinter's main form: the shell's splash, tray and menu
// (common/ui/ServiceMain.h) with the service's own items: the served
// departments, the monitored ECRs and the print settings, each followed by
// the question whether documents not printed yet are to be marked printed;
// and its help.
#pragma once

#include "common/ui/ServiceMain.h"
#include "orderprinter/OrderPrinter.h"

class TfmOPrnMain : public TfmServiceMain {
    Q_OBJECT
public:
    explicit TfmOPrnMain(TOrderPrinter& service, QWidget* parent = nullptr);

protected:
    void RunCommand(const TServiceMenuItem& item) override;
    QString HelpText() const override;

private:
    void ChooseDepartments();
    void ChooseMonitoredEcrs();
    void EditSettings();

    TOrderPrinter& printer_;
};
