#include "importer/ClImporter.h"

#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "platform/ModulePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string SystemError(int err) {
    return std::strerror(err);
}

} // namespace

TImportExport::~TImportExport() = default;

std::int64_t TImportExport::MsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

void TImportExport::Run(const std::vector<std::string>& params, void (TImportExport::*body)()) {
    const auto start = TClock::now();
    transaction_ = std::make_unique<TIBTransaction>(Database, params);
    try {
        (this->*body)();
    } catch (...) {
        WriteErrors();
        transaction_.reset(); // rolls back what is still open
        TotalTime = MsSince(start);
        throw;
    }
    WriteErrors();
    transaction_.reset();
    TotalTime = MsSince(start);
}

void TImportExport::RunImport() {
    Run(kTpbReadCommitted, &TImportExport::DoImport);
}

void TImportExport::RunExport() {
    Run(kTpbConcurrency, &TImportExport::DoExport);
}

void TImportExport::ImportSteps(const std::function<void()>& load,
                                const std::function<std::size_t()>& loaded,
                                const std::function<void()>& merge) {
    TIBTransaction& tr = Transaction();
    tr.StartTransaction();
    try {
        const auto start = TClock::now();
        load();
        LoadTime = MsSince(start);
        ReadCount = static_cast<std::int32_t>(loaded());
        if (ReadCount == 0)
            throw EImportError(Ansi("Във файла няма нито един валиден запис !\r\n") +
                               Utf8ToWin1251(ImportFileName));
        merge();
        tr.Commit();
    } catch (...) {
        if (tr.InTransaction()) tr.Rollback();
        throw;
    }
}

void TImportExport::ExportSteps(const std::function<void(TIBSQL&)>& save) {
    TIBTransaction& tr = Transaction();
    TIBSQL statement(tr);
    tr.StartTransaction();
    try {
        save(statement);
        statement.Close();
        tr.Commit();
    } catch (...) {
        statement.Close();
        if (tr.InTransaction()) tr.Rollback();
        throw;
    }
}

std::string TImportExport::ErrorFileName() const {
    return ChangeFileExt(ImportFileName, ".ERR");
}

void TImportExport::WriteErrors() {
    if (errors_.empty() || ImportFileName.empty()) return;
    std::string content;
    for (const std::string& line : errors_)
        content += line + "\r\n";
    try {
        WriteExportFile(ErrorFileName(), content);
    } catch (const std::exception& e) {
        WriteLog(std::string("WriteErrors: ") + e.what());
    }
}

std::size_t ColumnIndex(const TIBSQL& statement, const char* name) {
    int i = statement.FieldIndex(name);
    if (i < 0) throw EImportError(std::string("Column not found: ") + name);
    return static_cast<std::size_t>(i);
}

std::string ReadImportFile(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw EImportError("Cannot open file \"" + Utf8ToWin1251(fileName) + "\". " +
                           SystemError(err));
    }
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw EImportError("Read error in \"" + Utf8ToWin1251(fileName) + "\". " +
                               SystemError(err));
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

void WriteExportFile(const std::string& fileName, const std::string& content) {
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        throw EImportError("Cannot create file \"" + Utf8ToWin1251(fileName) + "\". " +
                           SystemError(err));
    }
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw EImportError("Write error in \"" + Utf8ToWin1251(fileName) + "\". " +
                               SystemError(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        throw EImportError("Write error in \"" + Utf8ToWin1251(fileName) + "\". " +
                           SystemError(err));
    }
}
