#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/JournalFile.h"

#include <algorithm>
#include <chrono>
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

// Lines each ending in "\n", framed as the journal writes them: what a
// rewrite writes past the journal layer.
std::string Framed(const std::string& lines) {
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::size_t stop = end == std::string::npos ? lines.size() : end;
        out += JournalLine(std::string_view(lines).substr(at, stop - at));
        at = stop + 1;
    }
    return out;
}

std::size_t At(int ecr) { return static_cast<std::size_t>(ecr); }

// Records a rewrite renders under the lock at a time: the appends that
// wait for it meanwhile wait a fraction of a millisecond.
constexpr std::size_t kRewriteChunk = 256;
// The tail is written outside the lock until no more than this is left.
constexpr std::size_t kRewriteLastBytes = 4096;
// A journal that could not be opened is tried again at most this often:
// the register sends its block again and again meanwhile.
constexpr std::chrono::seconds kReopenPace{1};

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
    rewrites_ = 0;
    fault_.clear();
    nextReopen_ = {};
    bound_ = bound > 0 ? bound : 1;
    if (path.empty()) return;
    path_ = path;
    RemoveStaleTemporaries(path_);
    TJournalText text;
    // One that cannot be read stops the server: written anew, it would lose
    // what the registers were told is kept.
    if (!ReadJournal(path_, text)) Fail();
    // A line it cannot read stops it too: passed over, it could be a record
    // the registers were told is kept, or the counters that keep a number
    // from being handed out twice.
    std::size_t unreadable = text.Unreadable;
    std::string first;
    for (const std::string& line : text.Lines)
        if (!Apply(line) && unreadable++ == 0) first = line;
    if (unreadable > 0)
        throw std::runtime_error(
            "Sales journal " + path_ + ": " + std::to_string(unreadable) + " lines cannot be read" +
            (first.empty() ? std::string() : ", the first: \"" + first.substr(0, 80) + "\"") +
            ". The server does not start on it, so that nothing kept in it is lost: let the "
            "release that wrote it hand its records over first, or move the file aside to start "
            "without them");
    lines_ = text.Lines.size();
    // Pieces of writes that failed: their records were never acknowledged.
    if (text.Damaged > 0)
        WriteLog("Sales journal " + path_ + ": " + std::to_string(text.Damaged) +
                 " damaged lines passed over");
    if (!file_.Open(path_)) Fail(); // a torn tail is cut off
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

bool TSalesKeep::Apply(const std::string& line) {
    std::istringstream in(line);
    // Every field read and nothing after them: a line that goes on is none.
    auto whole = [&in] { return !in.fail() && (in >> std::ws).eof(); };
    char kind = 0;
    int ecr = 0;
    in >> kind >> ecr;
    if (!in || !ValidEcr(ecr)) return false;
    if (kind == 'P' || kind == 'U') {
        if (!whole()) return false;
        if (kind == 'P')
            posted_[At(ecr)] = true;
        else
            EraseEcr(ecr);
        return true;
    }
    if (kind == 'R') {
        std::string hex, request;
        if (!(in >> hex) || !whole() || !FromJournalHex(hex, request)) return false;
        lastRequest_[ecr] = request;
        return true;
    }
    if (kind == 'T') {
        std::int64_t since = 0;
        in >> since;
        if (!whole()) return false;
        since_[At(ecr)] = since;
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
        Insert({ecr, a, b, msg, request});
        lastRequest_[ecr] = request;
    } else if (kind == 'S') {
        if (!whole()) return false;
        if (auto it = bySeq_.find({ecr, a, b}); it != bySeq_.end()) Erase(it);
    } else {
        return false;
    }
    return true;
}

void TSalesKeep::Append(const std::string& lines, bool sync) {
    if (path_.empty()) return; // kept in memory only
    const std::string text = lines + "\n";
    if (!Reopen() || !file_.Append(text, sync)) Unwritten();
    if (!fault_.empty()) {
        WriteLog("Sales journal " + path_ + " is written again");
        fault_.clear();
    }
    const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    lines_ += count;
    if (rewriting_) {
        rewriteTail_ += Framed(text);
        rewriteTailLines_ += count;
    }
}

bool TSalesKeep::Reopen() {
    if (file_.IsOpen()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReopen_) {
        errno = reopenErr_;
        return false;
    }
    if (file_.Open(path_)) return true;
    reopenErr_ = errno;
    nextReopen_ = now + kReopenPace;
    return false;
}

void TSalesKeep::Unwritten() {
    const int err = errno;
    if (fault_.empty())
        WriteLog("Sales journal " + path_ + " cannot be written: " + std::strerror(err) +
                 "; the registers keep their sales records until it can");
    fault_ = std::strerror(err);
    errno = err;
    Fail();
}

std::string TSalesKeep::Fault() const {
    std::lock_guard lock(fileLock_);
    return fault_;
}

TSalesKeep::TMark TSalesKeep::Mark(int ecr) const {
    std::lock_guard lock(fileLock_);
    TMark m;
    m.Ecr = ecr;
    m.Rewrites = rewrites_;
    m.Size = file_.IsOpen() ? file_.Size() : -1;
    m.Lines = lines_;
    m.Rewrite = rewriting_ ? rewritesBegun_ : 0;
    m.TailBytes = tailTakenBytes_ + rewriteTail_.size();
    m.TailLines = tailTakenLines_ + rewriteTailLines_;
    if (const TCounters* c = Counters(ecr)) m.Counters = *c;
    m.NextDocSrvID = nextDocSrvID_;
    return m;
}

void TSalesKeep::RollBack(const TMark& m) {
    if (!ValidEcr(m.Ecr)) return;
    std::lock_guard lock(fileLock_);
    if (m.Counters)
        counters_[m.Ecr] = *m.Counters;
    else
        counters_.erase(m.Ecr);
    nextDocSrvID_ = m.NextDocSrvID;
    // A rewrite swapped in meanwhile holds the lines: the counters they
    // name are only skipped, never given twice.
    if (m.Size < 0 || m.Rewrites != rewrites_) return;
    if (!file_.Truncate(static_cast<std::size_t>(m.Size))) {
        WriteLog("Sales journal " + path_ + ": the counters of a record not kept stay in it: " +
                 std::strerror(errno));
        return;
    }
    lines_ = m.Lines;
    // The tail the rewrite's thread took already is in its file: as with
    // a rewrite swapped in, its counters are only skipped.
    if (rewriting_ && m.Rewrite == rewritesBegun_ && m.TailBytes >= tailTakenBytes_) {
        rewriteTail_.resize(m.TailBytes - tailTakenBytes_);
        rewriteTailLines_ = m.TailLines - tailTakenLines_;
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
    // The oldest the bound drops go in the same append: the record is kept
    // whole, with its consequences, or not at all.
    const TKey key{record.Ecr, record.DocSrvID, record.DocLine};
    const std::size_t after = records_.size() + (bySeq_.count(key) ? 0 : 1);
    std::vector<TRecord> dropped;
    for (auto it = records_.begin(); after > bound_ + dropped.size(); ++it) {
        dropped.push_back(it->second);
        lines += "\nS " + Numbers(it->second.Ecr, it->second.DocSrvID, it->second.DocLine);
    }
    std::lock_guard lock(fileLock_);
    Append(lines, true);
    if (posted) posted_[ecr] = true;
    for (const TRecord& oldest : dropped) {
        const std::size_t count = ++dropped_[At(oldest.Ecr)];
        if (count == 1 || count % 1000 == 0)
            WriteLog("Kept record dropped, the keep holds " + std::to_string(bound_) +
                     " records at most: " + RecordText(oldest) + " (" + std::to_string(count) +
                     " of ECR " + std::to_string(oldest.Ecr) + " dropped so far)");
        Erase(bySeq_.find({oldest.Ecr, oldest.DocSrvID, oldest.DocLine}));
    }
    if (counts_[ecr] == 0) since_[ecr] = now;
    lastRequest_[record.Ecr] = record.Request;
    Insert(record);
    RewriteWhenSpent();
    return dropped.empty();
}

bool TSalesKeep::Staged(int ecr, std::int32_t docSrvID, std::int32_t docLine) {
    auto it = bySeq_.find({ecr, docSrvID, docLine});
    if (it == bySeq_.end()) return false;
    std::lock_guard lock(fileLock_);
    Erase(it);
    // Not forced, and a journal that cannot take it only logs it: a
    // confirmation lost by a stop only hands the record over once more, and
    // its holder knows it then.
    try {
        Append("S " + Numbers(ecr, docSrvID, docLine), false);
    } catch (const std::runtime_error&) {
        return true;
    }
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
    for (int ecr = 1; ecr <= 99; ++ecr)
        if (since_[At(ecr)] != 0) {
            head += "T " + std::to_string(ecr) + " " + std::to_string(since_[At(ecr)]) + "\n";
            ++lines;
        }
    // After the K lines, whose reading sets the last request too.
    std::string requests;
    for (const auto& [ecr, request] : lastRequest_) {
        requests += "R " + std::to_string(ecr) + " " + JournalHex(request) + "\n";
        ++lines;
    }
    rewriting_ = true;
    ++rewritesBegun_;
    rewriteTail_.clear();
    rewriteTailLines_ = 0;
    tailTakenBytes_ = 0;
    tailTakenLines_ = 0;
    rewriter_ = std::thread(&TSalesKeep::Rewrite, this, Framed(head), Framed(requests), lines, nextSeq_);
}

void TSalesKeep::Rewrite(std::string head, std::string requests, std::size_t headLines, std::uint64_t upTo) {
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
                chunk += JournalLine(KeptLine(it->second));
                ++lines;
            }
            at = it == records_.end() ? upTo : it->first;
        }
        file.Write(chunk);
    }
    file.Write(requests);
    // What was appended meanwhile follows, most of it outside the lock.
    for (;;) {
        {
            std::lock_guard lock(fileLock_);
            if (rewriteTail_.size() <= kRewriteLastBytes) break;
            chunk = std::move(rewriteTail_);
            lines += rewriteTailLines_;
            tailTakenBytes_ += chunk.size();
            tailTakenLines_ += rewriteTailLines_;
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
    const bool done = file.Write(rewriteTail_) && file.Commit();
    if (!done)
        WriteLog("Sales journal " + path_ +
                 (file.Renamed() ? " rewritten, but its folder not synced: " : " not rewritten: ") +
                 std::strerror(file.Error()));
    if (!file.Renamed()) {
        // The old file stands and stays in use; another try after as many
        // lines again.
        rewriteAt_ = lines_ + 4096;
        return;
    }
    ++rewrites_;
    lines_ = lines + rewriteTailLines_;
    file_.Close();
    // Until it opens again nothing is kept: the next append tries again.
    nextReopen_ = {};
    if (!Reopen()) {
        fault_ = std::strerror(errno);
        WriteLog("Sales journal " + path_ + " cannot be opened after its rewrite: " + fault_ +
                 "; the registers keep their sales records until it can");
    }
}
