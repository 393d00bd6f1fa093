#include "salesposter/Salesposter.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/PrmProc.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/ModulePath.h"

TSalesposter::TSalesposter(TSalesposterConfig& config, QObject* parent)
    : TTrayService(config.Store,
                   TServiceIdentity{"salesposter", "SALESPOSTER", "SALESPOSTER", kRequiredDbVersion, false, false,
                                    TFileVersionRec{1, 0, 8, 1},
                                    TStopReasons{.OldServer = 0}},
                   parent),
      config_(config),
      core_(std::make_unique<TSalesposterCore>(Database())) {
    core_->ProgramName = ChangeFileExt(ExtractFileName(config.Store.FileName()), "");
    core_->SetSender([this](const std::string& msg) {
        TServerMsg m;
        if (UnpackMsg(msg, m)) Send(m.Set, m.Cop, m.Ecr, m.Buff);
    });
    core_->OnException = [this](const std::exception& e) { ReportException("TSalesposterCore", e); };
    core_->OnDatabaseFailed = [this](const std::exception& e) {
        DatabaseFailed("the database cannot take the records now: " + std::string(e.what()));
    };
    purgeTimer_.setSingleShot(true);
    connect(&purgeTimer_, &QTimer::timeout, this, &TSalesposter::PurgeTick);
}

void TSalesposter::PurgeTick() {
    if (!DatabaseConnected() || core_->Halted()) return; // the next DatabaseReady starts again
    purgeTimer_.start(core_->PurgeStep() ? kPurgeBusyMs : kPurgeIdleMs);
}

TSalesposter::~TSalesposter() = default;

std::string TSalesposter::OwnIniFileName() const { return ChangeFileExt(Store().FileName(), ".INI"); }

void TSalesposter::ReadOptions() { core_->Options = ::ReadOptions(TIniFile(OwnIniFileName())); }

void TSalesposter::WriteOptions() {
    TIniFile ini(OwnIniFileName());
    if (int err = ::WriteOptions(ini, core_->Options); err != 0)
        WriteLog("Options not saved in " + ini.FileName() + ", error " + std::to_string(err));
}

void TSalesposter::LogEvent(const std::string& what) {
    AddLogLine(core_->LogQuery(), 0, 0, 0, 0, 0, 0, core_->ProgramName + ": " + what, 0, 0);
}

void TSalesposter::ReportException(const std::string& object, const std::exception& e) {
    WriteLog("\r\nObject: " + object + "\r\nEXCEPTION:\r\n" + e.what());
    ShowMsg(MessageOwner(), e.what(), mkError, MB_OK);
}

void TSalesposter::Start(bool automatic, bool endOnCancel) {
    Store().Load();
    ReadOptions();
    closing_ = false;
    TTrayService::Start(automatic, endOnCancel);
    if (!automatic && DatabaseConnected()) LogEvent("Starting program");
}

void TSalesposter::DatabaseReady() {
    try {
        core_->DatabaseReady(ParamList);
        purgeTimer_.start(kPurgeBusyMs);
    } catch (const std::exception& e) {
        // A database that cannot take the work now (its disk full, say) is
        // tried again as one that went away.
        if (!FailsForGood(e)) return SetPendingStop(Identity().Reasons.NoDatabase);
        stopDetail_ = e.what();
        SetPendingStop(kStartFailed);
    }
}

int TSalesposter::CheckStart() {
    if (Record().SelectedEcrs.Empty()) return kNoEcrs;
    LogEvent("Starting program");
    try {
        core_->InitEcrs();
    } catch (const std::exception& e) {
        WriteLog("\r\nObject: TSalesposter\r\nEXCEPTION:\r\n" + std::string(e.what()));
        stopDetail_ = e.what();
        return kStartFailed;
    }
    stopDetail_ = core_->UndescribedEcrs(Record().SelectedEcrs);
    if (!stopDetail_.empty()) return kUndescribedEcrs;
    LogEvent("Opening connection");
    return 0;
}

void TSalesposter::Connected() {
    LogEvent("Connected to ECR server");
    takenEcrs_.clear();
}

std::vector<TTakeStep> TSalesposter::TakeSteps() const {
    std::vector<TTakeStep> steps;
    const TEcrSet& ecrs = Record().SelectedEcrs;
    for (int ecr = NextEcrInSet(ecrs, 0); ecr != 0; ecr = NextEcrInSet(ecrs, ecr))
        steps.push_back({SET_SALES, ecr, Record().SalesSetPassword.Get()});
    return steps;
}

std::string TSalesposter::NotTakenLine(const TServerMsg& reply) const {
    return "ECR: " + std::to_string(reply.Ecr) + " - Err:" + std::to_string(reply.Err);
}

void TSalesposter::TakeAnswered(const TServerMsg& m) {
    core_->TakeAnswered(m);
    if (m.Err == ERR_NONE) takenEcrs_ += std::to_string(m.Ecr) + ",";
    emit StateChanged();
}

void TSalesposter::DataIn(const TServerMsg& msg) { core_->DataIn(msg); }

void TSalesposter::InputDrained() { core_->EndWork(); }

void TSalesposter::Stopping(int reason) {
    const TStopReasons& r = Identity().Reasons;
    if (reason == r.NotTaken) {
        std::string lines;
        for (const std::string& line : NotTaken())
            lines += line + "\r\n";
        WriteLog("Not taken ECRs:\r\n" + lines);
    }
    if (!DatabaseConnected()) return;
    if (reason == r.ServerClosed) LogEvent("Disconnected from server");
    if (reason == r.ByAdministrator) LogEvent(closing_ ? "Closing program" : "Stoping program");
}

void TSalesposter::Stopped(int) { takenEcrs_.clear(); }

void TSalesposter::LogDatabaseError(const std::exception& e) {
    if (const auto* ib = dynamic_cast<const EIBError*>(&e)) {
        const std::string code = std::to_string(ib->IBErrorCode());
        WriteLog("OpenDatabase EXCEPTION: " + ExceptionMessage(*ib) + "\r\n" + code);
        ShowMsg(MessageOwner(), code + "\r\n" + ib->what(), mkError, MB_OK);
        return;
    }
    WriteLog(ExceptionClassName(e) + " " + e.what());
}

void TSalesposter::BeforeLoginDialog() {
    WriteLog("OpenDatabase EXCEPTION: user name and password not accepted\r\n" + std::to_string(isc_code_login));
    ShowMsg(MessageOwner(), LoginUndefinedText(), mkError, MB_OK);
}

void TSalesposter::LogSocketError(int err) { WriteLog("IPClientError: " + std::to_string(err)); }

std::string TSalesposter::StopMessage(int reason) const {
    switch (reason) {
    case kNoEcrs: return NoEcrsText();
    case kUndescribedEcrs: return Ansi("Неописани касови апарати в базата данни:\r\n") + stopDetail_;
    case kStartFailed: return stopDetail_;
    default: break;
    }
    // A login dialog cancelled at a start from the menu leaves the service
    // stopped without a word.
    if (reason == Identity().Reasons.LoginCancelled) return {};
    return TTrayService::StopMessage(reason);
}

std::vector<TServiceMenuItem> TSalesposter::MenuItems() const {
    return {
        {scPassword, "miOsPw", Ansi("&Парола"), 1, 301, true, true, false},
        {scServer, "miOsAp", Ansi("Касов &сървър"), 3, 303, true, true, false},
        {cmEcrs, "miOsEcrs", Ansi("Касови &апарати"), 4, 304, true, true, false},
        {cmBarFormats, "miBarFmt", Ansi("&Кодирани баркодове"), 5, 305, true, true, false},
        {cmOptions, "miOptions", Ansi("&Настройки"), 11, 0, true, true, false},
        {scLanguage, "miLng", Ansi("&Език"), 0, 0, false, true, true},
        {scStatus, "N1", Ansi("&Статус"), 10, 309, false, false, true},
        {scHelp, "miHelp", Ansi("&Помощ"), 6, 308, false, false, false},
        {scStartStop, "miStartStop", StartStopCaption(false), 7, 306, true, false, true},
        {scExit, "miExit", Ansi("&Изход"), 9, 307, true, false, false},
    };
}

std::vector<TStatusField> TSalesposter::StatusFields() const {
    std::vector<TStatusField> fields = TTrayService::StatusFields();
    TStatusField taken{"eIzbrani", Ansi("Заети КА:"), Ansi("НЯМА ЗАЕТИ!"), false};
    if (!takenEcrs_.empty()) {
        taken.Text = takenEcrs_.substr(0, takenEcrs_.size() - 1); // without the last ","
        taken.Good = true;
    }
    fields.insert(fields.begin() + 1, taken);
    return fields;
}
