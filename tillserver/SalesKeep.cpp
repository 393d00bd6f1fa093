#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/JournalFile.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

std::string Numbers(int ecr, std::int32_t a, std::int32_t b) {
    return std::to_string(ecr) + " " + std::to_string(a) + " " + std::to_string(b);
}

std::string RecordText(const TSalesKeep::TRecord& r) {
    return "ECR " + std::to_string(r.Ecr) + " DocSrvID " + std::to_string(r.DocSrvID) + " DocLine " +
           std::to_string(r.DocLine);
}

// The journal line that keeps a record for its holder.
std::string KeptLine(const TSalesKeep::TRecord& r) {
    return "K " + Numbers(r.Ecr, r.DocSrvID, r.DocLine) + " " + JournalHex(r.Msg) + " " +
           JournalHex(r.Request);
}

bool ValidEcr(int ecr) { return ecr >= 1 && ecr <= 99; }

} // namespace

TSalesKeep::~TSalesKeep() { Close(); }

void TSalesKeep::Open(const std::string& path, std::size_t bound) {
    Close();
    path_.clear();
    records_.clear();
    bySeq_.clear();
    counters_.clear();
    lastRequest_.clear();
    posted_.assign(100, false);
    nextSeq_ = 1;
    nextDocSrvID_ = 0;
    lines_ = 0;
    bound_ = bound > 0 ? bound : 1;
    if (path.empty()) return;
    path_ = path;
    RemoveStaleTemporaries(path_);
    TJournalText text;
    if (!ReadJournal(path_, text)) Fail();
    for (const std::string& line : text.Lines)
        Apply(line);
    lines_ = text.Lines.size();
    if (!file_.Open(path_)) Fail();
    // Cut a torn tail off, so that the next entry starts a line of its own.
    if (text.Torn && !file_.Truncate(text.WholeBytes)) Fail();
    if (!records_.empty())
        WriteLog("Sales journal " + path_ + ": " + std::to_string(records_.size()) +
                 " records kept for their holders");
}

void TSalesKeep::Close() {
    file_.Close();
}

void TSalesKeep::Fail() const {
    throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
}

void TSalesKeep::Apply(const std::string& line) {
    std::istringstream in(line);
    char kind = 0;
    int ecr = 0;
    in >> kind >> ecr;
    if (!in || !ValidEcr(ecr)) return;
    if (kind == 'P') {
        posted_[static_cast<std::size_t>(ecr)] = true;
        return;
    }
    if (kind == 'R') {
        std::string hex, request;
        if (in >> hex && FromJournalHex(hex, request)) lastRequest_[ecr] = request;
        return;
    }
    std::int32_t a = 0, b = 0;
    in >> a >> b;
    if (!in) return;
    if (kind == 'N') {
        std::int32_t next = 0;
        if (!(in >> next)) return;
        counters_[ecr] = {a, b};
        nextDocSrvID_ = std::max(nextDocSrvID_, next);
    } else if (kind == 'K') {
        std::string hex, msg, requestHex, request;
        if (!(in >> hex >> requestHex) || !FromJournalHex(hex, msg) ||
            !FromJournalHex(requestHex, request))
            return;
        const TKey key{ecr, a, b};
        if (auto old = bySeq_.find(key); old != bySeq_.end()) records_.erase(old->second);
        records_[nextSeq_] = {ecr, a, b, msg, request};
        lastRequest_[ecr] = request;
        bySeq_[key] = nextSeq_++;
    } else if (kind == 'S') {
        if (auto it = bySeq_.find({ecr, a, b}); it != bySeq_.end()) {
            records_.erase(it->second);
            bySeq_.erase(it);
        }
    }
}

void TSalesKeep::Append(const std::string& line, bool sync) {
    if (!file_.IsOpen()) return;
    if (!file_.Append(line + "\n", sync)) Fail();
    ++lines_;
}

bool TSalesKeep::Posted(int ecr) const {
    return ValidEcr(ecr) && posted_[static_cast<std::size_t>(ecr)];
}

bool TSalesKeep::Keep(const TRecord& record, bool posted) {
    if (!ValidEcr(record.Ecr)) return true;
    const TKey key{record.Ecr, record.DocSrvID, record.DocLine};
    std::string lines;
    if (posted && !Posted(record.Ecr)) lines = "P " + std::to_string(record.Ecr) + "\n";
    lines += KeptLine(record);
    Append(lines, true);
    if (posted) posted_[static_cast<std::size_t>(record.Ecr)] = true;
    lastRequest_[record.Ecr] = record.Request;
    if (auto old = bySeq_.find(key); old != bySeq_.end()) records_.erase(old->second);
    records_[nextSeq_] = record;
    bySeq_[key] = nextSeq_++;

    bool whole = true;
    while (records_.size() > bound_) {
        const TRecord oldest = records_.begin()->second;
        WriteLog("Kept record dropped, the keep holds " + std::to_string(bound_) +
                 " records at most: " + RecordText(oldest));
        Staged(oldest.Ecr, oldest.DocSrvID, oldest.DocLine);
        whole = false;
    }
    RewriteWhenSpent();
    return whole;
}

bool TSalesKeep::Staged(int ecr, std::int32_t docSrvID, std::int32_t docLine) {
    auto it = bySeq_.find({ecr, docSrvID, docLine});
    if (it == bySeq_.end()) return false;
    records_.erase(it->second);
    bySeq_.erase(it);
    // Not forced: a confirmation lost by a stop only hands the record over
    // once more, and its holder knows it then.
    Append("S " + Numbers(ecr, docSrvID, docLine), false);
    RewriteWhenSpent();
    return true;
}

std::string TSalesKeep::LastRequest(int ecr) const {
    auto it = lastRequest_.find(ecr);
    return it == lastRequest_.end() ? std::string() : it->second;
}

std::vector<TSalesKeep::TRecord> TSalesKeep::Kept(int ecr) const {
    std::vector<TRecord> out;
    for (const auto& [seq, r] : records_)
        if (r.Ecr == ecr) out.push_back(r);
    return out;
}

const TSalesKeep::TCounters* TSalesKeep::Counters(int ecr) const {
    auto it = counters_.find(ecr);
    return it == counters_.end() ? nullptr : &it->second;
}

void TSalesKeep::NoteCounters(int ecr, const TCounters& c, std::int32_t nextDocSrvID, bool sync) {
    if (!ValidEcr(ecr)) return;
    Append("N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID), sync);
    counters_[ecr] = c;
    nextDocSrvID_ = std::max(nextDocSrvID_, nextDocSrvID);
}

// Once most lines of the file are spent, the file is written again with what
// still counts, replacing the old one whole.
void TSalesKeep::RewriteWhenSpent() {
    const std::size_t live = records_.size() + counters_.size() + 100;
    if (!file_.IsOpen() || lines_ < 4096 || lines_ < 4 * live) return;
    std::string text;
    std::size_t lines = 0;
    for (int ecr = 1; ecr <= 99; ++ecr)
        if (posted_[static_cast<std::size_t>(ecr)]) {
            text += "P " + std::to_string(ecr) + "\n";
            ++lines;
        }
    for (const auto& [ecr, c] : counters_) {
        text += "N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID_) + "\n";
        ++lines;
    }
    for (const auto& [ecr, request] : lastRequest_) {
        text += "R " + std::to_string(ecr) + " " + JournalHex(request) + "\n";
        ++lines;
    }
    for (const auto& [seq, r] : records_) {
        text += KeptLine(r) + "\n";
        ++lines;
    }
    TAtomicFile file(path_, 0600);
    if (!file.Write(text) || !file.Commit()) {
        // The old file stands and stays in use.
        WriteLog("Sales journal " + path_ + " not rewritten: " + std::strerror(file.Error()));
        return;
    }
    if (!file_.Open(path_)) Fail();
    lines_ = lines;
}
