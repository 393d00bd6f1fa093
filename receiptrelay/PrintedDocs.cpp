#include "receiptrelay/PrintedDocs.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/NumText.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

std::string LineOf(std::time_t at, const TPrintedIdentity& d) {
    return "P\t" + std::to_string(static_cast<std::int64_t>(at)) + '\t' +
           std::to_string(d.DocUniqID) + '\t' + std::to_string(d.Ecr) + '\t' +
           std::to_string(d.DocSrvID) + '\t' + std::to_string(d.Bon) + '\t' +
           std::to_string(d.Total.Raw()) + '\n';
}

bool Parse(const std::string& line, std::time_t& at, TPrintedIdentity& d) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        f.push_back(field);
    if (f.size() != 7 || f[0] != "P") return false;
    std::int64_t n[6];
    for (int i = 0; i < 6; ++i)
        if (!TryStrToInt64(f[static_cast<std::size_t>(i) + 1], n[i])) return false;
    at = static_cast<std::time_t>(n[0]);
    d.DocUniqID = static_cast<int>(n[1]);
    d.Ecr = static_cast<int>(n[2]);
    d.DocSrvID = static_cast<int>(n[3]);
    d.Bon = static_cast<int>(n[4]);
    d.Total = Currency::FromRaw(n[5]);
    return true;
}

} // namespace

TPrintedDocs::TPrintedDocs(std::string path, std::time_t (*now)())
    : path_(std::move(path)), now_(now) {
    Load();
}

std::time_t TPrintedDocs::Now() const {
    return now_ ? now_() : std::time(nullptr);
}

void TPrintedDocs::Load() {
    TJournalText text;
    if (!ReadJournal(path_, text)) {
        WriteLog("The file of the printed documents " + path_ +
                     " cannot be read: " + std::strerror(errno),
                 0);
        return;
    }
    const std::time_t oldest = Now() - std::time_t{kKeepDays} * 24 * 3600;
    std::string kept;
    std::size_t unreadable = text.Damaged + text.Unreadable;
    bool dropped = text.Torn || text.Damaged + text.Unreadable > 0;
    for (const std::string& line : text.Lines) {
        std::time_t at = 0;
        TPrintedIdentity d;
        if (!Parse(line, at, d)) {
            ++unreadable;
            dropped = true;
            continue;
        }
        if (at < oldest) {
            dropped = true;
            continue;
        }
        docs_.insert(d);
        if (d.DocUniqID > highest_) highest_ = d.DocUniqID;
        kept += JournalLine(line);
    }
    if (unreadable)
        WriteLog("The file of the printed documents " + path_ + ": " + std::to_string(unreadable) +
                     " unreadable lines passed over",
                 0);
    if (dropped) {
        TAtomicFile fresh(path_, 0600);
        if (!fresh.Write(kept) || !fresh.Commit())
            WriteLog("The file of the printed documents " + path_ +
                         " cannot be written anew: " + std::strerror(fresh.Error()),
                     0);
    }
    if (!file_.Open(path_))
        WriteLog("The file of the printed documents " + path_ +
                     " cannot be opened: " + std::strerror(errno),
                 0);
}

void TPrintedDocs::Printed(const TPrintedIdentity& doc) {
    docs_.insert(doc);
    if (doc.DocUniqID > highest_) highest_ = doc.DocUniqID;
    if ((file_.IsOpen() || file_.Open(path_)) && file_.Append(LineOf(Now(), doc), true)) {
        failureLogged_ = false;
        return;
    }
    if (failureLogged_) return;
    failureLogged_ = true;
    WriteLog("The file of the printed documents " + path_ + " cannot be written (" +
                 std::strerror(errno) +
                 "): a restore of the database would have this document printed again",
             0);
}
