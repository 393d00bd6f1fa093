// The program's main window without its widgets: the settings, the
// connection with its login loop and version check, the import and export
// runs with their status texts and busy mark, the statistics and the batch
// runs of the command line. The window (ui/Main.h) shows this through a
// TImporterView; a batch run has no view and then never shows a box or
// waits for a login: every failure goes to the log and sets the exit code.
#pragma once

#include "common/CodeStru.h"
#include "common/DbGeneration.h"
#include "common/IbDbCfg.h"
#include "common/PrmProc.h"
#include "importer/ClImporter.h"
#include "importer/ImpSettings.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// What the window does for the core while a run goes on.
class TImporterView {
public:
    virtual ~TImporterView() = default;
    // The status text or its colour changed (repaint it now).
    virtual void StatusChanged() = 0;
    // A run began or ended: the buttons follow Busy().
    virtual void RunStateChanged() = 0;
    // After a committed import: the window messages waiting, then the statistics.
    virtual void ProcessMessages() = 0;
    virtual void ShowStatistics(const TImportExport& run) = 0;
    // A run that failed, as the application shows an error.
    virtual void ShowFailure(const std::exception& e) = 0;
};

struct TRgb {
    int Red = 0, Green = 0, Blue = 0;
    bool operator==(const TRgb&) const = default;
};

// Results of ConnectImporter.
enum : int { ciConnected = 0, ciLoginAbandoned = 1, ciNotConnected = 2, ciWrongVersion = 3 };

class TImporter {
public:
    static constexpr std::int64_t kRequiredVersion = kImporterDbVersion;
    static constexpr int kSqlDialect = 3;
    static inline const TRgb kGreen{0, 128, 0};
    static inline const TRgb kRed{255, 0, 0};

    // modulePath: what the program's files are named after (ProgramModulePath()):
    // ".STG", ".INI" and the folder of "MEROVO.INI". versionText: "v" and the
    // four numbers of the program's file version. The settings store is
    // opened at once with the defaults of MEROVO.INI: test Opened().
    TImporter(const std::string& modulePath, const std::string& versionText,
              const TParamList& params);
    ~TImporter();
    TImporter(const TImporter&) = delete;
    TImporter& operator=(const TImporter&) = delete;

    // False when another copy holds the settings store.
    bool Opened() const { return store_.Opened(); }
    const TCodeStru& Store() const { return store_; }

    // The window's creation: the title, MEROVO.INI, the INI file, the
    // settings record and the database set up for the first run.
    void Create();
    // The window (nullptr: a batch run without one).
    void SetView(TImporterView* view) { view_ = view; }
    bool Interactive() const { return view_ != nullptr; }

    // The runs the IMPORT and EXPORT switches ask for, import first; the
    // exit code (0, or 1 when a run failed). Never shows anything.
    int RunBatch();

    int ConnectImporter();
    // A whole run: connect, run, close. False when it failed; a batch run
    // then sets the exit code to 1.
    bool RunImportCommand();
    bool RunExportCommand();
    // The run object of the configured (or switched) format and file;
    // EImportError "Няма такъв импортен формат !\r\n<id>" for an unknown id.
    std::unique_ptr<TImportExport> CreateImporter();
    std::unique_ptr<TImportExport> CreateExporter();

    // The window closes: the INI settings and the settings record are saved.
    void Close();
    bool CanClose() const { return !busy_; }
    bool Busy() const { return busy_; }

    const std::string& Title() const { return title_; }
    const std::string& StatusText() const { return statusText_; } // program text
    TRgb StatusColour() const { return statusColour_; }
    std::string ConnectString() const { return IBDB.DatabaseName; }
    int ExitCode() const { return exitCode_; }

    TImporterSettings Settings;
    TLoginSettings Login;
    TIniFile& Ini() { return ini_; }
    void SaveSettings(); // WriteSettings after a configuration dialog
    bool SaveLogin();

    TIBDatabase IBDB;

private:
    bool RunCommand(bool import);
    std::unique_ptr<TImportExport> CreateRun(bool import);
    void EndOfRun();
    void SetStatus(const std::string& text, TRgb colour);
    void CheckVersion();
    void Fail(const std::string& text); // a box with a window, else a log line
    bool Switch(const char* name, std::string& value) const;

    std::string modulePath_;
    std::string versionText_;
    const TParamList& params_;
    TIniFile ini_;
    TCodeStru store_;
    TImporterView* view_ = nullptr;
    std::string title_;
    std::string server_, path_;
    TIbProtocol protocol_ = pkLocal;
    bool busy_ = false;
    bool versionFailed_ = false;
    int exitCode_ = 0;
    std::string statusText_;
    TRgb statusColour_ = kRed;
};

// The switches IMPORT or EXPORT: a run without the window.
bool IsBatchRun(const TParamList& params);

// The statistics of a run, line by line (program text): the counters, the
// times as "%0.n" gives them and " msec", then the error list.
std::vector<std::string> StatisticsLines(const TImportExport& run);
// A whole number with its thousands grouped: "1 234 567".
std::string GroupedNumber(std::int64_t value);
