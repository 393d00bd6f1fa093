#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/JournalFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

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

std::size_t At(int ecr) { return static_cast<std::size_t>(ecr); }

// Records a rewrite renders under the lock at a time: the appends that
// wait for it meanwhile wait a fraction of a millisecond.
constexpr std::size_t kRewriteChunk = 256;
// The tail is written outside the lock until no more than this is left.
constexpr std::size_t kRewriteLastBytes = 4096;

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
    counts_.fill(0);
    since_.fill(0);
    dropped_.fill(0);
    nextSeq_ = 1;
    nextDocSrvID_ = 0;
    lines_ = 0;
    rewriteAt_ = 0;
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
    if (rewriter_.joinable()) rewriter_.join();
    std::lock_guard lock(fileLock_);
    file_.Close();
}

void TSalesKeep::Fail() const {
    throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
}

void TSalesKeep::Insert(const TRecord& record) {
    const TKey key{record.Ecr, record.DocSrvID, record.DocLine};
    if (auto old = bySeq_.find(key); old != bySeq_.end()) Erase(old);
    records_[nextSeq_] = record;
    bySeq_[key] = nextSeq_++;
    ++counts_[At(record.Ecr)];
}

void TSalesKeep::Erase(std::map<TKey, std::uint64_t>::iterator at) {
    const int ecr = std::get<0>(at->first);
    records_.erase(at->second);
    bySeq_.erase(at);
    if (--counts_[At(ecr)] == 0) since_[At(ecr)] = 0;
}

void TSalesKeep::EraseEcr(int ecr) {
    for (auto it = bySeq_.lower_bound({ecr, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::min()});
         it != bySeq_.end() && std::get<0>(it->first) == ecr;)
        Erase(it++);
    posted_[At(ecr)] = false;
}

void TSalesKeep::Apply(const std::string& line) {
    std::istringstream in(line);
    char kind = 0;
    int ecr = 0;
    in >> kind >> ecr;
    if (!in || !ValidEcr(ecr)) return;
    if (kind == 'P') {
        posted_[At(ecr)] = true;
        return;
    }
    if (kind == 'U') {
        EraseEcr(ecr);
        return;
    }
    if (kind == 'R') {
        std::string hex, request;
        if (in >> hex && FromJournalHex(hex, request)) lastRequest_[ecr] = request;
        return;
    }
    if (kind == 'T') {
        std::int64_t since = 0;
        if (in >> since) since_[At(ecr)] = since;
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
        Insert({ecr, a, b, msg, request});
        lastRequest_[ecr] = request;
    } else if (kind == 'S') {
        if (auto it = bySeq_.find({ecr, a, b}); it != bySeq_.end()) Erase(it);
    }
}

void TSalesKeep::Append(const std::string& lines, bool sync) {
    if (!file_.IsOpen()) return;
    const std::string text = lines + "\n";
    if (!file_.Append(text, sync)) Fail();
    const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    lines_ += count;
    if (rewriting_) {
        rewriteTail_ += text;
        rewriteTailLines_ += count;
    }
}

bool TSalesKeep::Posted(int ecr) const {
    return ValidEcr(ecr) && posted_[At(ecr)];
}

void TSalesKeep::MarkPosted(int ecr) {
    if (!ValidEcr(ecr) || Posted(ecr)) return;
    posted_[At(ecr)] = true;
    std::lock_guard lock(fileLock_);
    Append("P " + std::to_string(ecr), true);
}

std::size_t TSalesKeep::LetGo(int ecr) {
    if (!ValidEcr(ecr)) return 0;
    const std::size_t count = Count(ecr);
    std::lock_guard lock(fileLock_);
    Append("U " + std::to_string(ecr), true);
    EraseEcr(ecr);
    RewriteWhenSpent();
    return count;
}

bool TSalesKeep::Keep(const TRecord& record, bool posted) {
    if (!ValidEcr(record.Ecr)) return true;
    const std::size_t ecr = At(record.Ecr);
    std::string lines;
    if (posted && !Posted(record.Ecr)) lines = "P " + std::to_string(record.Ecr) + "\n";
    const std::int64_t now = std::time(nullptr);
    if (counts_[ecr] == 0) lines += "T " + std::to_string(record.Ecr) + " " + std::to_string(now) + "\n";
    lines += KeptLine(record);
    std::lock_guard lock(fileLock_);
    Append(lines, true);
    if (posted) posted_[ecr] = true;
    if (counts_[ecr] == 0) since_[ecr] = now;
    lastRequest_[record.Ecr] = record.Request;
    Insert(record);
    const bool whole = records_.size() <= bound_;
    DropOverBound();
    RewriteWhenSpent();
    return whole;
}

void TSalesKeep::DropOverBound() {
    while (records_.size() > bound_) {
        const TRecord oldest = records_.begin()->second;
        const std::size_t dropped = ++dropped_[At(oldest.Ecr)];
        if (dropped == 1 || dropped % 1000 == 0)
            WriteLog("Kept record dropped, the keep holds " + std::to_string(bound_) +
                     " records at most: " + RecordText(oldest) + " (" + std::to_string(dropped) +
                     " of ECR " + std::to_string(oldest.Ecr) + " dropped so far)");
        Erase(bySeq_.find({oldest.Ecr, oldest.DocSrvID, oldest.DocLine}));
        Append("S " + Numbers(oldest.Ecr, oldest.DocSrvID, oldest.DocLine), false);
    }
}

bool TSalesKeep::Staged(int ecr, std::int32_t docSrvID, std::int32_t docLine) {
    auto it = bySeq_.find({ecr, docSrvID, docLine});
    if (it == bySeq_.end()) return false;
    std::lock_guard lock(fileLock_);
    Erase(it);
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

const TSalesKeep::TRecord* TSalesKeep::KeptFrom(int ecr, std::uint64_t& at) const {
    for (auto it = records_.lower_bound(at); it != records_.end(); ++it) {
        if (it->second.Ecr != ecr) continue;
        at = it->first;
        return &it->second;
    }
    at = nextSeq_;
    return nullptr;
}

std::size_t TSalesKeep::Count(int ecr) const {
    return ValidEcr(ecr) ? counts_[At(ecr)] : 0;
}

std::int64_t TSalesKeep::KeptSince(int ecr) const {
    return ValidEcr(ecr) ? since_[At(ecr)] : 0;
}

std::size_t TSalesKeep::Dropped(int ecr) const {
    return ValidEcr(ecr) ? dropped_[At(ecr)] : 0;
}

const TSalesKeep::TCounters* TSalesKeep::Counters(int ecr) const {
    auto it = counters_.find(ecr);
    return it == counters_.end() ? nullptr : &it->second;
}

void TSalesKeep::NoteCounters(int ecr, const TCounters& c, std::int32_t nextDocSrvID, bool sync) {
    if (!ValidEcr(ecr)) return;
    std::lock_guard lock(fileLock_);
    Append("N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID), sync);
    counters_[ecr] = c;
    nextDocSrvID_ = std::max(nextDocSrvID_, nextDocSrvID);
}

bool TSalesKeep::Rewriting() const {
    std::lock_guard lock(fileLock_);
    return rewriting_;
}

// Once most lines of the file are spent, the file is written again with what
// still counts, replacing the old one whole.
void TSalesKeep::RewriteWhenSpent() {
    const std::size_t live = records_.size() + counters_.size() + 100;
    if (!file_.IsOpen() || rewriting_ || lines_ < 4096 || lines_ < 4 * live || lines_ < rewriteAt_)
        return;
    // The thread of the last rewrite is done: it ended under this lock.
    if (rewriter_.joinable()) rewriter_.join();
    std::string head;
    std::size_t lines = 0;
    for (int ecr = 1; ecr <= 99; ++ecr)
        if (posted_[At(ecr)]) {
            head += "P " + std::to_string(ecr) + "\n";
            ++lines;
        }
    for (const auto& [ecr, c] : counters_) {
        head += "N " + Numbers(ecr, c.DocSrvID, c.LineBound) + " " + std::to_string(nextDocSrvID_) + "\n";
        ++lines;
    }
    for (const auto& [ecr, request] : lastRequest_) {
        head += "R " + std::to_string(ecr) + " " + JournalHex(request) + "\n";
        ++lines;
    }
    for (int ecr = 1; ecr <= 99; ++ecr)
        if (since_[At(ecr)] != 0) {
            head += "T " + std::to_string(ecr) + " " + std::to_string(since_[At(ecr)]) + "\n";
            ++lines;
        }
    rewriting_ = true;
    rewriteTail_.clear();
    rewriteTailLines_ = 0;
    rewriter_ = std::thread(&TSalesKeep::Rewrite, this, std::move(head), lines, nextSeq_);
}

void TSalesKeep::Rewrite(std::string head, std::size_t headLines, std::uint64_t upTo) {
    TAtomicFile file(path_, 0600);
    std::size_t lines = headLines;
    file.Write(head);
    std::string chunk;
    for (std::uint64_t at = 0; at < upTo && file.Ok();) {
        chunk.clear();
        {
            std::lock_guard lock(fileLock_);
            auto it = records_.lower_bound(at);
            for (std::size_t n = 0; n < kRewriteChunk && it != records_.end() && it->first < upTo;
                 ++n, ++it) {
                chunk += KeptLine(it->second) + "\n";
                ++lines;
            }
            at = it == records_.end() ? upTo : it->first;
        }
        file.Write(chunk);
    }
    // What was appended meanwhile follows, most of it outside the lock.
    for (;;) {
        {
            std::lock_guard lock(fileLock_);
            if (rewriteTail_.size() <= kRewriteLastBytes) break;
            chunk = std::move(rewriteTail_);
            lines += rewriteTailLines_;
            rewriteTail_.clear();
            rewriteTailLines_ = 0;
        }
        file.Write(chunk);
    }
    // The bulk reaches the disk before the lock is taken: the commit then
    // syncs only the last lines. A failure here comes back from Commit.
    if (file.Ok()) (void)::fdatasync(file.Fd());
    std::lock_guard lock(fileLock_);
    rewriting_ = false;
    if (!file.Write(rewriteTail_) || !file.Commit()) {
        // The old file stands and stays in use; another try after as many
        // lines again.
        rewriteAt_ = lines_ + 4096;
        WriteLog("Sales journal " + path_ + " not rewritten: " + std::strerror(file.Error()));
        return;
    }
    lines += rewriteTailLines_;
    file_.Close();
    if (!file_.Open(path_)) {
        WriteLog("Sales journal " + path_ + " cannot be opened after its rewrite: " +
                 std::strerror(errno));
        return;
    }
    lines_ = lines;
}
