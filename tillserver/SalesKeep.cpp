#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/JournalFile.h"

#include <algorithm>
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
    // One that cannot be read stops the server: written anew, it would lose
    // what the registers were told is kept.
    if (!ReadJournal(path_, text)) Fail();
    std::size_t bad = text.Damaged;
    for (const std::string& line : text.Lines)
        if (!Apply(line)) ++bad;
    lines_ = text.Lines.size();
    if (bad)
        WriteLog("Sales journal " + path_ + ": " + std::to_string(bad) + " damaged lines passed over");
    if (!file_.Open(path_)) Fail(); // a torn tail is cut off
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

bool TSalesKeep::Apply(const std::string& line) {
    std::istringstream in(line);
    // Every field read and nothing after them: a line that goes on is none.
    auto whole = [&in] { return !in.fail() && (in >> std::ws).eof(); };
    char kind = 0;
    int ecr = 0;
    in >> kind >> ecr;
    if (!in || !ValidEcr(ecr)) return false;
    if (kind == 'P') {
        if (!whole()) return false;
        posted_[static_cast<std::size_t>(ecr)] = true;
        return true;
    }
    if (kind == 'R') {
        std::string hex, request;
        if (!(in >> hex) || !whole() || !FromJournalHex(hex, request)) return false;
        lastRequest_[ecr] = request;
        return true;
    }
    std::int32_t a = 0, b = 0;
    in >> a >> b;
    if (!in) return false;
    if (kind == 'N') {
        std::int32_t next = 0;
        in >> next;
        if (!whole()) return false;
        counters_[ecr] = {a, b};
        nextDocSrvID_ = std::max(nextDocSrvID_, next);
    } else if (kind == 'K') {
        std::string hex, msg, requestHex, request;
        in >> hex >> requestHex;
        if (!whole() || !FromJournalHex(hex, msg) || !FromJournalHex(requestHex, request)) return false;
        const TKey key{ecr, a, b};
        if (auto old = bySeq_.find(key); old != bySeq_.end()) records_.erase(old->second);
        records_[nextSeq_] = {ecr, a, b, msg, request};
        lastRequest_[ecr] = request;
        bySeq_[key] = nextSeq_++;
    } else if (kind == 'S') {
        if (!whole()) return false;
        if (auto it = bySeq_.find({ecr, a, b}); it != bySeq_.end()) {
            records_.erase(it->second);
            bySeq_.erase(it);
        }
    } else {
        return false;
    }
    return true;
}

void TSalesKeep::Append(const std::string& lines, bool sync) {
    if (!file_.IsOpen()) return;
    if (!file_.Append(lines, sync)) Fail();
    lines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

TSalesKeep::TMark TSalesKeep::Mark(int ecr) const {
    TMark m;
    m.Rewrites = rewrites_;
    m.Size = file_.IsOpen() ? file_.Size() : -1;
    m.Lines = lines_;
    if (const TCounters* c = Counters(ecr)) m.Counters = *c;
    m.Ecr = ecr;
    m.NextDocSrvID = nextDocSrvID_;
    return m;
}

void TSalesKeep::RollBack(const TMark& m) {
    if (!ValidEcr(m.Ecr)) return;
    if (m.Counters)
        counters_[m.Ecr] = *m.Counters;
    else
        counters_.erase(m.Ecr);
    nextDocSrvID_ = m.NextDocSrvID;
    if (m.Size < 0 || m.Rewrites != rewrites_) return;
    if (file_.Truncate(static_cast<std::size_t>(m.Size)))
        lines_ = m.Lines;
    else
        WriteLog("Sales journal " + path_ + ": the counters of a record not kept stay in it: " +
                 std::strerror(errno));
}

bool TSalesKeep::Posted(int ecr) const {
    return ValidEcr(ecr) && posted_[static_cast<std::size_t>(ecr)];
}

bool TSalesKeep::Keep(const TRecord& record, bool posted) {
    if (!ValidEcr(record.Ecr)) return true;
    const TKey key{record.Ecr, record.DocSrvID, record.DocLine};
    std::string lines;
    if (posted && !Posted(record.Ecr)) lines = "P " + std::to_string(record.Ecr) + "\n";
    lines += KeptLine(record) + "\n";
    // The oldest the bound drops go in the same append: the record is kept
    // whole, with its consequences, or not at all.
    const std::size_t after = records_.size() + (bySeq_.count(key) ? 0 : 1);
    std::vector<TRecord> dropped;
    for (auto it = records_.begin(); after > bound_ + dropped.size(); ++it) {
        dropped.push_back(it->second);
        lines += "S " + Numbers(it->second.Ecr, it->second.DocSrvID, it->second.DocLine) + "\n";
    }
    Append(lines, true);
    if (posted) posted_[static_cast<std::size_t>(record.Ecr)] = true;
    lastRequest_[record.Ecr] = record.Request;
    for (const TRecord& oldest : dropped) {
        WriteLog("Kept record dropped, the keep holds " + std::to_string(bound_) +
                 " records at most: " + RecordText(oldest));
        auto it = bySeq_.find({oldest.Ecr, oldest.DocSrvID, oldest.DocLine});
        records_.erase(it->second);
        bySeq_.erase(it);
    }
    if (auto old = bySeq_.find(key); old != bySeq_.end()) records_.erase(old->second);
    records_[nextSeq_] = record;
    bySeq_[key] = nextSeq_++;
    RewriteWhenSpent();
    return dropped.empty();
}

bool TSalesKeep::Staged(int ecr, std::int32_t docSrvID, std::int32_t docLine) {
    auto it = bySeq_.find({ecr, docSrvID, docLine});
    if (it == bySeq_.end()) return false;
    records_.erase(it->second);
    bySeq_.erase(it);
    // Not forced: a confirmation lost by a stop only hands the record over
    // once more, and its holder knows it then.
    Append("S " + Numbers(ecr, docSrvID, docLine) + "\n", false);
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
    Append("N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID) + "\n", sync);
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
    auto add = [&](const std::string& line) {
        text += JournalLine(line);
        ++lines;
    };
    for (int ecr = 1; ecr <= 99; ++ecr)
        if (posted_[static_cast<std::size_t>(ecr)]) add("P " + std::to_string(ecr));
    for (const auto& [ecr, c] : counters_)
        add("N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID_));
    for (const auto& [seq, r] : records_)
        add(KeptLine(r));
    // After the K lines, whose reading sets the last request too.
    for (const auto& [ecr, request] : lastRequest_)
        add("R " + std::to_string(ecr) + " " + JournalHex(request));
    TAtomicFile file(path_, 0600);
    const bool done = file.Write(text) && file.Commit();
    if (!done)
        WriteLog("Sales journal " + path_ + (file.Renamed() ? " rewritten, but its folder not synced: "
                                                             : " not rewritten: ") +
                 std::strerror(file.Error()));
    // Until then the old file stands and stays in use.
    if (!file.Renamed()) return;
    ++rewrites_;
    if (!file_.Open(path_)) Fail();
    lines_ = lines;
}
