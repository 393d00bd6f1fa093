// receiptrelay, the fiscal receipt relay, without widgets: its lifecycle on
// the shared shell (common/TrayService.h). It takes set 13 on the fiscal
// ECR and set 11 on the ECRs that ask for receipts (the commanding ECRs with
// a locked keyboard, the fiscal ECR itself with an active one), checks at a
// start what the fiscal ECR, the commanding ECRs and the summary item are,
// hands the server's messages to the relay (receiptrelay/ReceiptRelay.h)
// and, with automatic print, composes on every NEW_DOC of the database.
// Its tray menu, the status window's lines and its stop reasons are here.
#pragma once

#include "common/DbGeneration.h"
#include "common/IBDBDefs.h"
#include "common/TrayService.h"
#include "platform/IBEvents.h"
#include "receiptrelay/ReceiptRelay.h"
#include "receiptrelay/RelaySettings.h"

#include <cstdint>
#include <functional>
#include <memory>

class TRelayService : public TTrayService {
    Q_OBJECT
public:
    static constexpr std::int64_t kRequiredDbVersion = kReceiptRelayDbVersion;
    // Stop reasons of its own (and those of the start checks, RelayDocs.h).
    enum : int { kNoCommandingEcrs = 9, kEcrsNotInDb = 15, kOldServer = 16 };
    // Menu commands of its own.
    enum : int { cmECRs = scOwn, cmFiscEcr, cmAutoFisc };

    explicit TRelayService(TRelayConfig& config, QObject* parent = nullptr);
    ~TRelayService() override;

    TRelaySettings& Record() { return config_.Record; }
    const TRelaySettings& Record() const { return config_.Record; }
    TReceiptRelay& Relay() { return relay_; }
    // The default tax group: 2, or the switch DEFTAXG held in 16 bits.
    int DefTaxGroup() const { return defTaxGroup_; }
    // The mode of the last start's checks.
    const TRelayMode& Mode() const { return relay_.Mode(); }
    // Whether the commanding ECRs matter (the menu item and the status line).
    bool UsesCommandingEcrs() const { return Record().KeyboardLocked || Record().AutoPrint; }

    std::vector<TServiceMenuItem> MenuItems() const override;
    std::vector<TStatusField> StatusFields() const override;
    std::string StopMessage(int reason) const override;

    // The operator settles a sale in doubt (TReceiptRelay::SettleInDoubt):
    // printed, or print it now (while running; stopped, it is printed by the
    // next print of its document). The status window follows.
    bool SettleInDoubt(const TSaleInDoubt& sale, bool printNow);
    // How the status window names a sale in doubt.
    static std::string InDoubtText(const TSaleInDoubt& sale);

    // A stop asked for (the program closed, a termination signal) waits
    // for the receipt under way to be printed to its end, up to
    // kFinishReceiptMs; only then is a record cut off at the server.
    static constexpr int kFinishReceiptMs = 30000;
    void FinishWork(std::function<void()> done) override;

    // The fiscal ECR chosen (0 for none) with its keyboard type; with a
    // locked keyboard or automatic print it commands nothing.
    void SetFiscalEcr(int ecr, bool keyboardLocked);

protected:
    int CheckStart() override;
    void Connected() override;
    std::vector<TTakeStep> TakeSteps() const override;
    void TakeAnswered(const TServerMsg& reply) override;
    void Started() override;
    void DataIn(const TServerMsg& msg) override;
    void BeforeDisconnect() override;
    void Stopped(int reason) override;

private:
    // The next-receipt message: the automatic composition from the event loop.
    void PostNextReceipt();

    TRelayConfig& config_;
    int defTaxGroup_ = 2;
    TReceiptRelay relay_;
    TIBEvents events_;
    TEcrSet missingEcrs_; // of the last start's check
    std::unique_ptr<TDBLogQuery> log_;
    std::function<void()> finishStop_; // a close that waits for the receipt under way
};
