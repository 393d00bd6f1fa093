// Zizediziv, the card authorisation service, without widgets: it takes
// set 9 on every chosen ECR, receives the ECRs' payment and discount
// requests through tillserver and answers them from the accounts in the
// database. This unit is its lifecycle on the shared shell
// (common/TrayService.h): identity and stop reasons, the take of set 9 ECR
// by ECR, the checks of a start, the dispatch of the server's messages, the
// tray menu and the status window's lines. The requests themselves are
// handled by TCardAuthorizer (zizediziv/CardAuth.h).
#pragma once

#include "common/DbGeneration.h"
#include "common/TrayService.h"
#include "zizediziv/ZizedizivSettings.h"

#include <memory>

class TCardAuthorizer;

class TZizediziv : public TTrayService {
    Q_OBJECT
public:
    static constexpr std::int64_t kRequiredDbVersion = kZizedizivDbVersion;
    // Stop reasons of its own.
    enum : int { kNoEcrs = 9, kReceiptsUnusable = 14 };
    // Menu commands of its own.
    enum : int { cmEcrs = scOwn, cmReceipts };

    explicit TZizediziv(TZizedizivConfig& config, QObject* parent = nullptr);
    ~TZizediziv() override;

    TZizedizivSettings& Record() { return config_.Record; }
    const TZizedizivSettings& Record() const { return config_.Record; }
    TCardAuthorizer& Authorizer() { return *authorizer_; }

    std::vector<TServiceMenuItem> MenuItems() const override;
    std::vector<TStatusField> StatusFields() const override;
    std::string StopMessage(int reason) const override;

protected:
    void DatabaseReady() override;
    void Connected() override;
    int CheckStart() override;
    std::vector<TTakeStep> TakeSteps() const override;
    void DataIn(const TServerMsg& msg) override;
    void BeforeDisconnect() override;

private:
    TZizedizivConfig& config_;
    std::unique_ptr<TCardAuthorizer> authorizer_;
};
