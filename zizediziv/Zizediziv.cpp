#include "zizediziv/Zizediziv.h"

#include "common/LogFile.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "zizediziv/CardAuth.h"

TZizediziv::TZizediziv(TZizedizivConfig& config, QObject* parent)
    : TTrayService(config.Store,
                   TServiceIdentity{"Zizediziv", "ZIZEDIZIV", "Zizediziv", kRequiredDbVersion, true, false,
                                    TFileVersionRec{1, 0, 8, 1}, TStopReasons{}},
                   parent),
      config_(config),
      authorizer_(std::make_unique<TCardAuthorizer>(
          Database(), [this](std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
              return Send(set, cop, ecr, buff);
          })) {}

TZizediziv::~TZizediziv() = default;

std::vector<TServiceMenuItem> TZizediziv::MenuItems() const {
    return {
        {scPassword, "miPassword", Ansi("Па&рола"), 1, 410, true, true, false},
        {scServer, "miServer", Ansi("Касов с&ървър"), 3, 430, true, true, false},
        {cmEcrs, "miECRs", Ansi("Касови &апарати"), 4, 440, true, true, false},
        {cmReceipts, "mniReceipts", Ansi("Касови &бележки"), 5, 460, true, true, false},
        {scLanguage, "miLanguage", Ansi("&Език"), 11, 470, false, true, true},
        {scStatus, "miState", Ansi("Стат&ус"), 10, 500, false, false, true},
        {scHelp, "miHelp", Ansi("&Помощ"), 6, 600, false, false, false},
        {scStartStop, "miStartStop", StartStopCaption(false), 7, 700, true, false, true},
        {scExit, "miIzhod", Ansi("И&зход"), 9, 800, true, false, false},
    };
}

std::vector<TStatusField> TZizediziv::StatusFields() const {
    std::vector<TStatusField> fields = TTrayService::StatusFields();
    fields.insert(fields.begin() + 1,
                  EcrsStatusField("eIzbrani", Ansi("Избрани КА:"), Record().Ecrs, Ansi("НЯМА ИЗБРАНИ!")));
    return fields;
}

std::string TZizediziv::StopMessage(int reason) const {
    switch (reason) {
    case kNoEcrs:
        return NoEcrsText();
    case kReceiptsUnusable:
        return Ansi("Грешка при инициализация на формата на бележката");
    default:
        return TTrayService::StopMessage(reason);
    }
}

void TZizediziv::DatabaseReady() {
    try {
        authorizer_->DatabaseReady();
    } catch (const std::exception& e) {
        WriteLogException("InitReceipts", e);
        SetPendingStop(kReceiptsUnusable);
    }
}

void TZizediziv::Connected() {
    authorizer_->ServerConnected();
}

int TZizediziv::CheckStart() {
    return Record().Ecrs.Empty() ? kNoEcrs : 0;
}

std::vector<TTakeStep> TZizediziv::TakeSteps() const {
    std::vector<TTakeStep> steps;
    for (int ecr = NextEcrInSet(Record().Ecrs, 0); ecr != 0; ecr = NextEcrInSet(Record().Ecrs, ecr))
        steps.push_back({SET_AUTH, ecr, Record().SetPassword.Get()});
    return steps;
}

void TZizediziv::DataIn(const TServerMsg& msg) {
    if (msg.Set == SET_AUTH) authorizer_->HandleMessage(msg, ServerIdentified());
}

void TZizediziv::BeforeDisconnect() {
    authorizer_->BeforeDisconnect();
}
