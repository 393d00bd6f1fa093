// salesposter, the sales posting service, without widgets: it takes set 1
// on every selected ECR and posts what the ECRs sell (TSalesposterCore,
// salesposter/SalesposterCore.h). This unit is its lifecycle on the shared
// shell (common/TrayService.h): identity and stop reasons, the options of
// its own INI file, the ECR states and their check at each start, the take
// of set 1 ECR by ECR with the Log rows of the run, the dispatch of the
// server's messages, the tray menu and the status window's lines.
#pragma once

#include "common/DbGeneration.h"
#include "common/TrayService.h"
#include "salesposter/SalesposterCore.h"
#include "salesposter/SlspSettings.h"

#include <memory>
#include <string>

class TSalesposter : public TTrayService {
    Q_OBJECT
public:
    static constexpr std::int64_t kRequiredDbVersion = kSalesposterDbVersion;
    // Stop reasons of its own.
    enum : int { kNoEcrs = 9, kUndescribedEcrs = 10, kStartFailed = 11 };
    // Menu commands of its own.
    enum : int { cmEcrs = scOwn, cmBarFormats, cmOptions };

    explicit TSalesposter(TSalesposterConfig& config, QObject* parent = nullptr);
    ~TSalesposter() override;

    TSalesposterSettings& Record() { return config_.Record; }
    const TSalesposterSettings& Record() const { return config_.Record; }
    TSalesposterCore& Core() { return *core_; }
    // The ECRs whose set was taken in this run, each followed by ",".
    const std::string& TakenEcrs() const { return takenEcrs_; }

    // [Options] of "<program>.INI": read at every start, written by the
    // options dialog.
    std::string OwnIniFileName() const;
    void ReadOptions();
    void WriteOptions();

    // The program is being closed: the stop that follows writes the
    // closing Log row.
    void Closing() { closing_ = true; }

    // What the application does with an exception nobody caught: the log
    // file, then a message.
    void ReportException(const std::string& object, const std::exception& e);

    void Start(bool automatic, bool endOnCancel) override;
    std::vector<TServiceMenuItem> MenuItems() const override;
    std::vector<TStatusField> StatusFields() const override;
    std::string StopMessage(int reason) const override;

protected:
    void DatabaseReady() override;
    int CheckStart() override;
    void Connected() override;
    std::vector<TTakeStep> TakeSteps() const override;
    std::string NotTakenLine(const TServerMsg& reply) const override;
    void TakeAnswered(const TServerMsg& m) override;
    void DataIn(const TServerMsg& msg) override;
    void InputDrained() override;
    void Stopping(int reason) override;
    void Stopped(int reason) override;
    void LogDatabaseError(const std::exception& e) override;
    void BeforeLoginDialog() override;
    void LogSocketError(int err) override;

private:
    // The Log row of the run: the program's file name, ": " and what happened.
    void LogEvent(const std::string& what);

    // The steady purge (TSalesposterCore::PurgeStep): a step each second
    // while there is more to delete, else every ten minutes; from each
    // DatabaseReady while the database is connected.
    static constexpr int kPurgeBusyMs = 1000;
    static constexpr int kPurgeIdleMs = 10 * 60 * 1000;
    void PurgeTick();

    TSalesposterConfig& config_;
    std::unique_ptr<TSalesposterCore> core_;
    QTimer purgeTimer_;
    std::string takenEcrs_;
    std::string stopDetail_; // the text of kUndescribedEcrs and kStartFailed
    bool closing_ = false;
};
