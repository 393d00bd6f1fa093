// receiptrelay's main form: the shell's splash, tray and menu
// (common/ui/ServiceMain.h) with the relay's own items (the commanding ECRs,
// the fiscal ECR with its keyboard type, the print mode dialog), its status
// window and its help.
#pragma once

#include "common/ui/ServiceMain.h"
#include "receiptrelay/RelayService.h"

class TfmReceiptrelay : public TfmServiceMain {
    Q_OBJECT
public:
    explicit TfmReceiptrelay(TRelayService& service, QWidget* parent = nullptr);

    // The commands, as the menu runs them after the password (for tests).
    void ChooseCommandingEcrs();
    // ctrlHeld: Ctrl was down when the item was chosen (the keyboard type dialog).
    void ChooseFiscalEcr(bool ctrlHeld);
    void ChoosePrintMode();

protected:
    void RunCommand(const TServiceMenuItem& item) override;
    QString HelpText() const override;
    std::unique_ptr<TfmServiceStatus> MakeStatusWindow() override;

private:
    // The commanding ECRs' selection, in an open database.
    void SelectCommandingEcrs(TIBDatabase& db);

    TRelayService& relay_;
};
