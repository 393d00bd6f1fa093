#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// "-" for an empty text, so that every field of a line has a word.
std::string Hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    bytes.clear();
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

std::string Numbers(int ecr, std::int32_t a, std::int32_t b) {
    return std::to_string(ecr) + " " + std::to_string(a) + " " + std::to_string(b);
}

std::string RecordText(const TSalesKeep::TRecord& r) {
    return "ECR " + std::to_string(r.Ecr) + " DocSrvID " + std::to_string(r.DocSrvID) + " DocLine " +
           std::to_string(r.DocLine);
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
    int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 && errno != ENOENT)
        throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
    if (in >= 0) {
        std::string text;
        char buf[65536];
        for (ssize_t n; (n = ::read(in, buf, sizeof buf)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(in);
                throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(err));
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(in);
        // Only whole lines count: the last one may have been cut by a stop.
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            Apply(text.substr(from, end - from));
            ++lines_;
        }
        if (from < text.size()) {
            // Cut the torn tail off, so that the next entry starts a line of its own.
            if (::truncate(path_.c_str(), static_cast<off_t>(from)) != 0)
                throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
        }
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
    if (!records_.empty())
        WriteLog("Sales journal " + path_ + ": " + std::to_string(records_.size()) +
                 " records kept for their holders");
}

void TSalesKeep::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
        if (in >> hex && FromHex(hex, request)) lastRequest_[ecr] = request;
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
        if (!(in >> hex >> requestHex) || !FromHex(hex, msg) || !FromHex(requestHex, request)) return;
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
    if (fd_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    ++lines_;
    if (sync && ::fdatasync(fd_) != 0)
        throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
}

bool TSalesKeep::Posted(int ecr) const {
    return ValidEcr(ecr) && posted_[static_cast<std::size_t>(ecr)];
}

bool TSalesKeep::Keep(const TRecord& record, bool posted) {
    if (!ValidEcr(record.Ecr)) return true;
    const TKey key{record.Ecr, record.DocSrvID, record.DocLine};
    std::string lines;
    if (posted && !Posted(record.Ecr)) lines = "P " + std::to_string(record.Ecr) + "\n";
    lines += "K " + Numbers(record.Ecr, record.DocSrvID, record.DocLine) + " " + Hex(record.Msg) + " " +
             Hex(record.Request);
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
    if (fd_ < 0 || lines_ < 4096 || lines_ < 4 * live) return;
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
        text += "R " + std::to_string(ecr) + " " + Hex(request) + "\n";
        ++lines;
    }
    for (const auto& [seq, r] : records_) {
        text += "K " + Numbers(r.Ecr, r.DocSrvID, r.DocLine) + " " + Hex(r.Msg) + " " + Hex(r.Request) + "\n";
        ++lines;
    }
    TAtomicFile file(path_, 0600);
    if (!file.Write(text) || !file.Commit()) {
        // The old file stands and stays in use.
        WriteLog("Sales journal " + path_ + " not rewritten: " + std::strerror(file.Error()));
        return;
    }
    Close();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("Sales journal " + path_ + ": " + std::strerror(errno));
    lines_ = lines;
}
