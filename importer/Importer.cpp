#include "importer/Importer.h"

#include "common/FileVersion.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "importer/ImpExFormats.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/ModulePath.h"

#include <cstdio>

namespace {

TLoginSettings DefaultLoginOf(const std::string& modulePath) {
    std::string user, password;
    ReadDefaultLogin(TIniFile(ExtractFileDir(modulePath) + "/MEROVO.INI"), user, password);
    return DefaultLoginSettings(user, password);
}

std::string Printf(const char* format, auto... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

} // namespace

TImporter::TImporter(const std::string& modulePath, const std::string& versionText,
                     const TParamList& params)
    : Login(DefaultLoginOf(modulePath)), modulePath_(modulePath), versionText_(versionText),
      params_(params), ini_(modulePath + ".INI"),
      store_(modulePath + ".STG", &Login, sizeof Login) {}

TImporter::~TImporter() = default;

void TImporter::Create() {
    title_ = ProgramTitle("Importer", versionText_);
    SetApplicationTitle(title_);
    busy_ = false;
    ReadDBSettings(TIniFile(ExtractFileDir(modulePath_) + "/MEROVO.INI"), server_, protocol_, path_,
                   kDefaultDatabaseName);
    ini_.Reload();
    Settings = ReadSettings(ini_);
    store_.Load();
    SetupDatabase(IBDB, server_, path_, false, kSqlDialect, false, protocol_, Login.Role.Get(),
                  Login.Password.Get(), Login.UserName.Get());
    statusText_ = Ansi("СПРЯН");
    statusColour_ = kRed;
}

bool TImporter::Switch(const char* name, std::string& value) const {
    return params_.Find(name, value);
}

bool IsBatchRun(const TParamList& params) {
    std::string v;
    return params.Find("IMPORT", v) || params.Find("EXPORT", v);
}

int TImporter::RunBatch() {
    std::string v;
    if (Switch("IMPORT", v)) RunImportCommand();
    if (Switch("EXPORT", v)) RunExportCommand();
    return exitCode_;
}

void TImporter::Fail(const std::string& text) {
    if (Interactive())
        ShowMsg(nullptr, text, mkError, MB_OK);
    else
        WriteLog(text);
}

void TImporter::CheckVersion() {
    const std::int64_t version = GetDBVersion(IBDB, "IMPORTER").value_or(0);
    int dialect = 0;
    try {
        dialect = IBDB.DBSQLDialect();
    } catch (const EIBError& e) {
        WriteLogException("IBDBAfterConnect", e);
    }
    if (version == kRequiredVersion && dialect == kSqlDialect) return;
    Fail(Printf(
        Ansi("Грешка !!!\r\n\r\nВерсията на базата данни е различна от тази,\r\nс която може да "
             "работи %s !\r\n\r\nИзисква се версия %d dialect %d !\r\nТекуща версия %d "
             "dialect %d.")
            .c_str(),
        title_.c_str(), static_cast<int>(kRequiredVersion), kSqlDialect, static_cast<int>(version),
        dialect) + (version == kRequiredVersion ? std::string() : "\r\n" + DbGenerationAdvice(version, kRequiredVersion)));
    versionFailed_ = true;
}

int TImporter::ConnectImporter() {
    bool showPrompt = false;
    bool refused = false, cancelled = false;
    do {
        refused = false;
        cancelled = !SetupDatabase(IBDB, server_, path_, false, kSqlDialect, showPrompt, protocol_,
                                   Login.Role.Get(), Login.Password.Get(), Login.UserName.Get());
        versionFailed_ = false;
        if (cancelled) break;
        try {
            IBDB.Open();
            CheckVersion();
        } catch (const EIBError& e) {
            const std::int64_t code = e.IBErrorCode();
            WriteLog(std::string("OpenDatabase EXCEPTION:\r\n") + e.what() + "\r\n" +
                     std::to_string(code));
            if (e.HasCode(isc_code_io_error)) {
                // a missing database file: the log says it
            } else if (e.HasCode(isc_code_login)) {
                // No one types another login in a batch run: it ends here.
                if (Interactive()) {
                    ShowMsg(
                        nullptr,
                        Ansi("Вашето потребителско име и парола не са дефинирани.\r\nСвържете се "
                             "администратора на програмата."),
                        mkError, MB_OK);
                    showPrompt = true;
                    refused = true;
                } else {
                    IBDB.Close();
                    return ciLoginAbandoned;
                }
            } else if (Interactive()) {
                ShowMsg(nullptr, std::to_string(code) + "\r\n" + e.what(), mkError, MB_OK);
            }
        } catch (const std::exception& e) {
            WriteLog(std::string(e.what()) + " " + ExceptionClassName(e));
            throw;
        }
    } while (refused && !cancelled);
    if (cancelled) return ciLoginAbandoned;
    if (versionFailed_) return ciWrongVersion;
    if (IBDB.Connected()) return ciConnected;
    return ciNotConnected;
}

void TImporter::SetStatus(const std::string& text, TRgb colour) {
    statusText_ = text;
    statusColour_ = colour;
    if (view_) view_->StatusChanged();
}

void TImporter::EndOfRun() {
    SetStatus(Ansi("СПРЯН"), kRed);
    busy_ = false;
    if (view_) view_->RunStateChanged();
    IBDB.Close();
}

bool TImporter::RunImportCommand() {
    return RunCommand(true);
}

bool TImporter::RunExportCommand() {
    return RunCommand(false);
}

bool TImporter::RunCommand(bool import) {
    SetStatus(Ansi(import ? "ИМПОРТИРАНЕ" : "ЕКСПОРТИРАНЕ"), kGreen);
    bool ok = false;
    try {
        const int connected = ConnectImporter();
        if (connected == ciNotConnected)
            Fail(Ansi("Няма връзка с база данни:\r\n") + IBDB.DatabaseName);
        if (connected == ciConnected) {
            SaveLogin();
            busy_ = true;
            if (view_) view_->RunStateChanged();
            try {
                std::unique_ptr<TImportExport> run = import ? CreateImporter() : CreateExporter();
                if (import)
                    run->RunImport();
                else
                    run->RunExport();
                ok = true;
                if (import && view_) {
                    view_->ProcessMessages();
                    view_->ShowStatistics(*run);
                }
            } catch (const std::exception& e) {
                WriteLog(std::string("DoExport EXCEPTION:\r\n") + e.what());
                throw;
            }
        }
    } catch (const std::exception& e) {
        // A run that failed, or a failure passed out of the connection.
        EndOfRun();
        if (view_)
            view_->ShowFailure(e);
        else
            exitCode_ = 1;
        return false;
    }
    EndOfRun();
    if (!ok && !view_) exitCode_ = 1;
    return ok;
}

bool TImporter::SaveLogin() {
    std::string user, role, password;
    GetDatabaseLogin(IBDB, user, role, password);
    Login.UserName.Set(user);
    Login.Password.Set(password);
    Login.Role.Set(role);
    if (store_.Save()) return true;
    WriteLog("Settings store not saved: " + store_.FileName());
    return false;
}

std::unique_ptr<TImportExport> TImporter::CreateRun(bool import) {
    std::string v, id = import ? Settings.ImportFormat : Settings.ExportFormat;
    std::string file = import ? Settings.ImportFile : Settings.ExportFile;
    if (Switch(import ? "IMPORT" : "EXPORT", v)) {
        Switch("FORMAT", id);
        if (Switch("FILENAME", file)) file = Win1251ToUtf8(file); // a path of this system
    }
    const int row = import ? IndexOfImportFormat(id) : IndexOfExportFormat(id);
    if (row < 0)
        throw EImportError(Ansi(import ? "Няма такъв импортен формат !\r\n"
                                       : "Няма такъв експортен формат !\r\n") +
                           id);
    const auto& formats = import ? ItemImportFormats() : ItemExportFormats();
    std::unique_ptr<TImportExport> run = formats[static_cast<std::size_t>(row)].Create(IBDB);
    if (import) {
        run->ImportFileName = file;
        run->ImportEncoding = Settings.ImportEncoding;
    } else {
        run->ExportFileName = file;
        run->ExportEncoding = Settings.ExportEncoding;
    }
    return run;
}

std::unique_ptr<TImportExport> TImporter::CreateImporter() {
    return CreateRun(true);
}

std::unique_ptr<TImportExport> TImporter::CreateExporter() {
    return CreateRun(false);
}

void TImporter::SaveSettings() {
    if (int err = WriteSettings(ini_, Settings))
        WriteLog("Settings not saved to " + ini_.FileName() + ": error " + std::to_string(err));
}

void TImporter::Close() {
    SaveSettings();
    if (!store_.Save()) WriteLog("Settings store not saved: " + store_.FileName());
}

std::string GroupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::vector<std::string> StatisticsLines(const TImportExport& run) {
    auto ms = [](std::int64_t v) { return GroupedNumber(v) + " msec"; };
    std::vector<std::string> lines = {
        "Inserts: " + std::to_string(run.Inserts),
        "UpDates: " + std::to_string(run.Updates),
        "Deletes: " + std::to_string(run.Deletes),
        "Readed records count: " + std::to_string(run.ReadCount),
        "Doubled records Count: " + std::to_string(run.DoubledCount),
        "Load time: " + ms(run.LoadTime),
        "QuickSort time: " + ms(run.SortTime),
        "Process data time: " + ms(run.ProcessTime),
        "Total time: " + ms(run.TotalTime),
    };
    if (!run.Errors().empty()) {
        lines.push_back("");
        lines.push_back(Ansi("Грешки:"));
        lines.push_back("");
        lines.insert(lines.end(), run.Errors().begin(), run.Errors().end());
    }
    return lines;
}
