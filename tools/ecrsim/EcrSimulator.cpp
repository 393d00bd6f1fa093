#include "tools/ecrsim/EcrSimulator.h"

#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/MonotonicClock.h"
#include "platform/SerialPort.h"
#include "platform/ThreadPriority.h"
#include "tillserver/ProtConst.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCaptureLimit = 1 << 20;
constexpr std::int64_t kIdleWakeUs = 100000;

// The kind of printer ask a request body is ('A', '5', '6'), 0 for none.
char AskKindOf(const std::string& body) {
    if (body.size() < 2 || body[1] != ';') return 0;
    return body[0] == 'A' || body[0] == '5' || body[0] == '6' ? body[0] : 0;
}

// --- A fiscal register's memory file ---------------------------------------------
//
//   ecrsim fiscal memory 1
//   open 0|1                 a receipt is open
//   printed 0|1              a record other than a total since the last closing total
//   fields OPER RECEIPT ZEROING
//   counter 0..9
//   journal N                then N records: R RECEIPT KIND TEXT
//   end
//
// KIND and TEXT are the record's bytes, a backslash, LF and CR in them
// written as a backslash and then a backslash, n and r; KIND is one byte and
// may be a space itself.

constexpr char kMemoryHeader[] = "ecrsim fiscal memory 1";

struct TMemory {
    bool ReceiptOpen = false;
    bool PrintedSinceTotal = false;
    TSimAskFields Fields;
    int Counter = 0;
    std::vector<TSimPrinted> Journal;
};

void AppendEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

std::string FormatMemory(bool receiptOpen, bool printedSinceTotal, const TSimAskFields& f,
                         int counter, const std::vector<TSimPrinted>& journal) {
    std::string out = std::string(kMemoryHeader) + "\nopen " + (receiptOpen ? "1" : "0") +
                      "\nprinted " + (printedSinceTotal ? "1" : "0") + "\nfields " +
                      std::to_string(f.OperNo) + " " + std::to_string(f.ReceiptNo) + " " +
                      std::to_string(f.Zeroing) + "\ncounter " + std::to_string(counter) +
                      "\njournal " + std::to_string(journal.size()) + "\n";
    for (const TSimPrinted& p : journal) {
        out += "R " + std::to_string(p.Receipt) + " ";
        AppendEscaped(out, std::string_view(&p.Kind, 1));
        out += ' ';
        AppendEscaped(out, p.Text);
        out += '\n';
    }
    return out + "end\n";
}

// Reads a memory file's text; throws std::runtime_error naming the file and
// the line at the first thing that is not as FormatMemory writes it.
class TMemoryParser {
public:
    TMemoryParser(const std::string& text, const std::string& path) : in_(text), path_(path) {}

    TMemory Parse() {
        TMemory m;
        if (Line() != kMemoryHeader) Fail("not a fiscal memory");
        m.ReceiptOpen = Flag("open");
        m.PrintedSinceTotal = Flag("printed");
        std::string_view f = Value("fields");
        m.Fields.OperNo = Number(f, 0, 1 << 30);
        m.Fields.ReceiptNo = Number(f, 0, 1 << 30);
        m.Fields.Zeroing = Number(f, 0, 1 << 30);
        End(f);
        std::string_view c = Value("counter");
        m.Counter = Number(c, 0, 9);
        End(c);
        std::string_view j = Value("journal");
        const int records = Number(j, 0, 1 << 30);
        End(j);
        for (int i = 0; i < records; ++i) {
            std::string_view r = Value("R");
            TSimPrinted p;
            p.Receipt = Number(r, 0, 1 << 30);
            if (r.empty()) Fail("no record kind");
            const std::size_t kindSize = std::min<std::size_t>(r[0] == '\\' ? 2 : 1, r.size());
            const std::string kind = Unescape(r.substr(0, kindSize));
            if (kind.size() != 1) Fail("no record kind");
            p.Kind = kind[0];
            r.remove_prefix(kindSize);
            if (r.empty() || r[0] != ' ') Fail("no space after the record kind");
            p.Text = Unescape(r.substr(1));
            m.Journal.push_back(std::move(p));
        }
        if (Line() != "end" || in_.peek() != std::char_traits<char>::eof()) Fail("no end");
        return m;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("fiscal memory " + path_ + " line " + std::to_string(lineNo_) +
                                 ": " + what);
    }
    std::string Line() {
        ++lineNo_;
        if (!std::getline(in_, line_)) {
            line_.clear();
            Fail("the file ends early");
        }
        return line_;
    }
    // The rest of a line "KEY rest".
    std::string_view Value(const std::string& key) {
        Line();
        if (line_.size() <= key.size() || line_.compare(0, key.size(), key) != 0 ||
            line_[key.size()] != ' ')
            Fail("expected " + key);
        return std::string_view(line_).substr(key.size() + 1);
    }
    bool Flag(const std::string& key) {
        std::string_view v = Value(key);
        if (v != "0" && v != "1") Fail(key + " is neither 0 nor 1");
        return v == "1";
    }
    // A decimal number in [min, max] and the space after it, taken off the front.
    int Number(std::string_view& v, int min, int max) {
        int n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end == v.data() || n < min || n > max) Fail("bad number");
        v.remove_prefix(static_cast<std::size_t>(end - v.data()));
        if (!v.empty()) {
            if (v[0] != ' ') Fail("bad number");
            v.remove_prefix(1);
        }
        return n;
    }
    void End(std::string_view v) {
        if (!v.empty()) Fail("more than expected");
    }
    std::string Unescape(std::string_view v) {
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] != '\\') {
                out += v[i];
                continue;
            }
            if (++i == v.size()) Fail("a lone backslash");
            if (v[i] == '\\')
                out += '\\';
            else if (v[i] == 'n')
                out += '\n';
            else if (v[i] == 'r')
                out += '\r';
            else
                Fail("an unknown escape");
        }
        return out;
    }

    std::istringstream in_;
    const std::string& path_;
    std::string line_;
    int lineNo_ = 0;
};

} // namespace

TEcrSimulator::TEcrSimulator() {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    portName_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // The slave stays open here too, so the master never sees a hang-up
    // while the server has the port closed.
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TEcrSimulator::~TEcrSimulator() {
    Stop();
    ::close(wake_);
    ::close(slave_);
    ::close(master_);
}

void TEcrSimulator::SetLine(std::uint32_t baud, bool wireTime) {
    std::lock_guard guard(lock_);
    baud_ = baud;
    wireTime_ = wireTime;
}

void TEcrSimulator::Start() {
    if (running_) return;
    {
        std::lock_guard guard(lock_);
        stop_ = false;
    }
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TEcrSimulator::Stop() {
    if (!running_) return;
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    running_ = false;
}

// --- Scripting -----------------------------------------------------------------

TEcrSimulator::TRegister& TEcrSimulator::Reg(int ecr) {
    auto it = registers_.find(ecr);
    if (it == registers_.end()) throw std::out_of_range("no simulated ECR " + std::to_string(ecr));
    return it->second;
}

const TEcrSimulator::TRegister& TEcrSimulator::Reg(int ecr) const {
    return const_cast<TEcrSimulator*>(this)->Reg(ecr);
}

void TEcrSimulator::AddEcr(int ecr, const std::string& serialNo) {
    std::lock_guard guard(lock_);
    TRegister reg;
    reg.Serial = serialNo.empty() ? std::to_string(100000 + ecr) : serialNo;
    reg.IdleReply = reg.Serial.substr(0, 6) + ";";
    registers_[ecr] = std::move(reg);
}

void TEcrSimulator::RemoveEcr(int ecr) {
    std::lock_guard guard(lock_);
    registers_.erase(ecr);
    if (selected_ == ecr) selected_ = 0;
}

void TEcrSimulator::QueueRequest(int ecr, const std::string& body) {
    std::lock_guard guard(lock_);
    Reg(ecr).Requests.push_back({body, false});
}

void TEcrSimulator::QueueRawRequest(int ecr, const std::string& payload) {
    std::lock_guard guard(lock_);
    Reg(ecr).Requests.push_back({payload, true});
}

std::size_t TEcrSimulator::PendingRequests(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Requests.size();
}

void TEcrSimulator::SetIdleReply(int ecr, const std::string& text) {
    std::lock_guard guard(lock_);
    Reg(ecr).IdleReply = text;
}

void TEcrSimulator::SetInLineReply(int ecr, const std::string& text) {
    std::lock_guard guard(lock_);
    Reg(ecr).InLineReply = text;
}

void TEcrSimulator::SetReplyDelay(int ecr, int ms) {
    std::lock_guard guard(lock_);
    Reg(ecr).ReplyDelayMs = ms;
}

void TEcrSimulator::SetInLineReplyDelay(int ecr, int ms) {
    std::lock_guard guard(lock_);
    Reg(ecr).InLineReplyDelayMs = ms;
}

void TEcrSimulator::SetEcrSpeed(int ecr, std::uint32_t baud) {
    std::lock_guard guard(lock_);
    Reg(ecr).Baud = baud;
}

void TEcrSimulator::SetSilent(int ecr, bool silent) {
    std::lock_guard guard(lock_);
    Reg(ecr).Silent = silent;
}

void TEcrSimulator::InjectBadCrc(int ecr, int count) {
    std::lock_guard guard(lock_);
    Reg(ecr).BadCrc += count;
}

void TEcrSimulator::InjectNaks(int ecr, int count) {
    std::lock_guard guard(lock_);
    Reg(ecr).Naks += count;
}

void TEcrSimulator::InjectNoAck(int ecr, int count) {
    std::lock_guard guard(lock_);
    Reg(ecr).NoAck += count;
}

void TEcrSimulator::InjectGap(int ecr, int ms) {
    std::lock_guard guard(lock_);
    Reg(ecr).GapMs = ms;
}

void TEcrSimulator::InjectLfInData(int ecr) {
    std::lock_guard guard(lock_);
    Reg(ecr).LfInData = true;
}

void TEcrSimulator::InjectRepeatedCounter(int ecr) {
    std::lock_guard guard(lock_);
    Reg(ecr).RepeatCounter = true;
}

void TEcrSimulator::InjectLostAck(int ecr, int count) {
    std::lock_guard guard(lock_);
    Reg(ecr).LostAcks += count;
}

void TEcrSimulator::InjectPrintedAckLost(int ecr, int count) {
    std::lock_guard guard(lock_);
    Reg(ecr).PrintedAckLost += count;
}

void TEcrSimulator::SetAskPolicy(int ecr, TAskPolicy policy) {
    std::lock_guard guard(lock_);
    TRegister& reg = Reg(ecr);
    reg.Policy = policy;
    reg.NextSell = true;
}

void TEcrSimulator::SetAskFields(int ecr, const TSimAskFields& fields) {
    std::lock_guard guard(lock_);
    TRegister& reg = Reg(ecr);
    reg.Fields = fields;
    SaveMemory(reg);
}

void TEcrSimulator::SetFiscalMemory(int ecr, const std::string& path) {
    std::lock_guard guard(lock_);
    TRegister& reg = Reg(ecr);
    // Only this register writes the file: what a killed writer left is ours.
    RemoveStaleTemporaries(path);
    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (file.bad()) throw std::runtime_error("fiscal memory " + path + ": cannot be read");
        TMemory m = TMemoryParser(text.str(), path).Parse();
        reg.ReceiptOpen = m.ReceiptOpen;
        reg.PrintedSinceTotal = m.PrintedSinceTotal;
        reg.Fields = m.Fields;
        reg.Counter = m.Counter;
        reg.Journal = std::move(m.Journal);
        reg.MemorySaved = text.str();
    } else if (errno != ENOENT) {
        throw std::runtime_error("fiscal memory " + path + ": " + std::strerror(errno));
    } else {
        reg.MemorySaved.clear();
    }
    reg.MemoryPath = path;
    SaveMemory(reg);
}

void TEcrSimulator::SaveMemory(TRegister& reg) {
    reg.MemoryDirty = false;
    if (reg.MemoryPath.empty()) return;
    // A turn whose answer is not printed yet leaves the counter as a power
    // cut now would: at the ask's own.
    const int counter = reg.AskDelivered && !reg.AnswerTaken ? reg.CounterBefore : reg.Counter;
    std::string text =
        FormatMemory(reg.ReceiptOpen, reg.PrintedSinceTotal, reg.Fields, counter, reg.Journal);
    if (text == reg.MemorySaved) return;
    if (int error = WriteFileAtomically(reg.MemoryPath, text, 0644); error != 0) {
        std::cerr << "ecrsim: cannot write fiscal memory " << reg.MemoryPath << ": "
                  << std::strerror(error) << std::endl;
        return; // the next change tries again
    }
    reg.MemorySaved = std::move(text);
}

void TEcrSimulator::SetAsksLeft(int ecr, int asks) {
    std::lock_guard guard(lock_);
    Reg(ecr).AsksLeft = asks;
}

TSimAskFields TEcrSimulator::AskFields(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Fields;
}

void TEcrSimulator::AddRefusal(int ecr, const std::string& text, int times) {
    std::lock_guard guard(lock_);
    Reg(ecr).Refusals.push_back({text, times});
}

void TEcrSimulator::ClearRefusals(int ecr) {
    std::lock_guard guard(lock_);
    Reg(ecr).Refusals.clear();
}

std::vector<TSimPrinted> TEcrSimulator::Printed(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Journal;
}

std::vector<std::string> TEcrSimulator::PrintedLines(int ecr) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> lines;
    for (const TSimPrinted& p : Reg(ecr).Journal) {
        if (p.Kind != 'X') continue;
        std::size_t start = 0;
        for (std::size_t end; (end = p.Text.find(';', start)) != std::string::npos; start = end + 1)
            if (end > start) lines.push_back(p.Text.substr(start, end - start));
    }
    return lines;
}

int TEcrSimulator::BlockCounter(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Counter;
}

TSimEcrStats TEcrSimulator::Stats(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Stats;
}

std::vector<TSimBlock> TEcrSimulator::Received(int ecr) const {
    std::lock_guard guard(lock_);
    return Reg(ecr).Received;
}

std::vector<int> TEcrSimulator::Takes() const {
    std::lock_guard guard(lock_);
    return takes_;
}

int TEcrSimulator::Frees() const {
    std::lock_guard guard(lock_);
    return frees_;
}

int TEcrSimulator::NoiseBytes() const {
    std::lock_guard guard(lock_);
    return noise_;
}

void TEcrSimulator::SetCapture(bool on) {
    std::lock_guard guard(lock_);
    capture_ = on;
}

std::string TEcrSimulator::Captured() const {
    std::lock_guard guard(lock_);
    return captured_;
}

void TEcrSimulator::ClearHistory() {
    std::lock_guard guard(lock_);
    takes_.clear();
    captured_.clear();
    frees_ = 0;
    noise_ = 0;
    for (auto& [ecr, reg] : registers_) {
        reg.Stats = {};
        reg.Received.clear();
        reg.Journal.clear();
        SaveMemory(reg);
    }
}

void TEcrSimulator::SetOnBlock(TBlockEvent handler) {
    std::lock_guard guard(lock_);
    onBlock_ = std::move(handler);
}

bool TEcrSimulator::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard guard(lock_);
            seen = events_;
        }
        if (done()) return true;
        std::unique_lock guard(lock_);
        if (!changed_.wait_until(guard, deadline, [&] { return events_ != seen; })) {
            guard.unlock(); // done() takes the lock itself
            return done();
        }
    }
}

void TEcrSimulator::Notify() {
    ++events_;
    changed_.notify_all();
}

// --- The line ------------------------------------------------------------------

// Both sides of a pseudo-terminal share one termios: the master reads the
// speed the server configured on the slave.
std::uint32_t TEcrSimulator::LineSpeed() const {
    return ReadSerialSpeed(master_);
}

std::int64_t TEcrSimulator::ByteTimeUs() const {
    return wireTime_ && baud_ > 0 ? 10000000 / baud_ : 0;
}

void TEcrSimulator::Run() {
    // A register answers in its own time whatever else runs on the machine:
    // the line thread goes before the rest where the system allows it.
    RaiseThreadPriority();
    TMonotonicClock& clock = SystemClock();
    for (;;) {
        std::int64_t now = clock.NowUs();
        std::vector<std::pair<int, TSimBlock>> fired;
        TBlockEvent onBlock;
        std::int64_t nextUs = now + kIdleWakeUs;
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
            while (!rxQueue_.empty() && rxQueue_.front().DueUs <= now) {
                std::uint8_t byte = rxQueue_.front().Byte;
                rxQueue_.pop_front();
                Deliver(byte);
            }
            FlushDue(now);
            // After the bytes, so that the ACK to a record is not held up by
            // the disk; before the next bytes, so that no ask reports a
            // record the memory does not hold yet.
            for (auto& [ecr, reg] : registers_)
                if (reg.MemoryDirty) SaveMemory(reg);
            if (!rxQueue_.empty()) nextUs = std::min(nextUs, rxQueue_.front().DueUs);
            if (!txQueue_.empty()) nextUs = std::min(nextUs, txQueue_.front().DueUs);
            fired.swap(firedBlocks_);
            onBlock = onBlock_;
        }
        for (const auto& [ecr, block] : fired)
            if (onBlock) onBlock(ecr, block);

        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        std::int64_t waitUs = std::max<std::int64_t>(0, nextUs - clock.NowUs());
        timespec ts{static_cast<time_t>(waitUs / 1000000),
                    static_cast<long>(waitUs % 1000000) * 1000};
        if (ppoll(fds, 2, &ts, nullptr) <= 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buf[512];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::int64_t at = clock.NowUs();
            std::lock_guard guard(lock_);
            if (capture_ && captured_.size() < kCaptureLimit)
                captured_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
            // With wire time a byte is there only once its last bit is.
            const std::int64_t byteUs = ByteTimeUs();
            for (ssize_t i = 0; i < n; ++i) {
                std::int64_t due = byteUs > 0 ? std::max(at, rxFreeUs_) + byteUs : at;
                rxFreeUs_ = due;
                rxQueue_.push_back({due, buf[i]});
            }
        }
    }
}

void TEcrSimulator::FlushDue(std::int64_t nowUs) {
    std::string out;
    while (!txQueue_.empty() && txQueue_.front().DueUs <= nowUs) {
        out += static_cast<char>(txQueue_.front().Byte);
        txQueue_.pop_front();
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(master_, out.data() + done, out.size() - done);
        if (n <= 0) break; // the server does not read: the rest is lost, as on a wire
        done += static_cast<std::size_t>(n);
    }
}

void TEcrSimulator::SendBytes(const std::string& bytes, int delayMs, int gapAt, int gapMs) {
    const std::int64_t now = SystemClock().NowUs();
    const std::int64_t byteUs = ByteTimeUs();
    std::int64_t at = std::max<std::int64_t>(now + delayMs * 1000LL, txFreeUs_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<int>(i) == gapAt) at += gapMs * std::int64_t{1000};
        at += byteUs; // written when its last bit would have left
        txQueue_.push_back({at, static_cast<std::uint8_t>(bytes[i])});
    }
    txFreeUs_ = at;
}

void TEcrSimulator::SendBlockFrom(TRegister& reg, const std::string& payload, int extraDelayMs) {
    std::string frame = BlockFrame(payload, 0);
    if (reg.BadCrc > 0) {
        --reg.BadCrc;
        frame.back() = static_cast<char>(frame.back() ^ 0x5A);
    }
    if (reg.LfInData) {
        reg.LfInData = false;
        std::string broken(1, static_cast<char>(kLF));
        broken.append(payload, 0, payload.size() / 2);
        frame.insert(0, broken);
    }
    int gapAt = -1;
    int gapMs = 0;
    if (reg.GapMs > 0) {
        gapAt = static_cast<int>(frame.size() / 2);
        gapMs = reg.GapMs;
        reg.GapMs = 0;
    }
    SendBytes(frame, reg.ReplyDelayMs + extraDelayMs, gapAt, gapMs);
}

void TEcrSimulator::Deliver(std::uint8_t byte) {
    const bool free = byte == kFree;
    switch (rx_) {
    case TRx::Idle:
        if (byte == kTake)
            rx_ = TRx::Take1;
        else if (free) {
            if (!lastWasFree_) OnFree();
        } else if (byte == kLF) {
            rx_ = TRx::Data;
            rxText_.clear();
            rxCrc_ = 0;
        } else if (byte == kAck)
            OnAck();
        else if (byte == kNak)
            OnNak();
        else if (byte == kNoise) {
            ++noise_;
            Notify();
        }
        break;
    case TRx::Take1:
        if (byte == kTake)
            rx_ = TRx::TakeD1;
        else {
            rx_ = TRx::Idle;
            Deliver(byte);
            return;
        }
        break;
    case TRx::TakeD1:
        if (byte >= '0' && byte <= '9') {
            takeDigit_ = byte - '0';
            rx_ = TRx::TakeD2;
        } else {
            rx_ = TRx::Idle;
            Deliver(byte);
            return;
        }
        break;
    case TRx::TakeD2:
        rx_ = TRx::Idle;
        if (byte >= '0' && byte <= '9')
            OnTake(takeDigit_ * 10 + (byte - '0'));
        else {
            Deliver(byte);
            return;
        }
        break;
    case TRx::Data:
        if (byte == kLF) {
            rxText_.clear();
            rxCrc_ = 0;
            break;
        }
        rxCrc_ = CrcStep(rxCrc_, byte);
        if (byte == kCR)
            rx_ = TRx::CrcHigh;
        else
            rxText_ += static_cast<char>(byte);
        break;
    case TRx::CrcHigh:
        rxCrc_ = CrcStep(rxCrc_, byte);
        rx_ = TRx::CrcLow;
        break;
    case TRx::CrcLow:
        rxCrc_ = CrcStep(rxCrc_, byte);
        rx_ = TRx::Idle;
        OnBlock(rxText_, rxCrc_ == 0);
        break;
    }
    lastWasFree_ = free && rx_ == TRx::Idle;
}

void TEcrSimulator::OnTake(int ecr) {
    takes_.push_back(ecr);
    if (selected_ != 0 && registers_.count(selected_)) {
        EndTurn(Reg(selected_));
        Reg(selected_).State = TRegState::Idle;
    }
    selected_ = 0;
    auto it = registers_.find(ecr);
    if (it != registers_.end()) {
        TRegister& reg = it->second;
        ++reg.Stats.Takes;
        if (!reg.Silent && (reg.Baud == 0 || reg.Baud == LineSpeed())) {
            selected_ = ecr;
            std::string payload;
            const std::string counted = reg.Serial + ";" + std::to_string(reg.Counter) + ";";
            reg.SentQueued = !reg.Requests.empty();
            reg.TurnAsk = 0;
            if (reg.SentQueued) {
                const TRequest& req = reg.Requests.front();
                payload = req.Raw ? req.Body : counted + req.Body;
                if (!req.Raw) reg.TurnAsk = AskKindOf(req.Body);
            } else if (std::string ask = reg.AsksLeft == 0 ? std::string() : StandingAsk(reg); !ask.empty()) {
                payload = counted + ask;
                reg.TurnAsk = ask[0];
                if (reg.AsksLeft > 0) --reg.AsksLeft;
            } else {
                payload = reg.IdleReply;
            }
            // The server tells the kinds apart by length alone; so does the register.
            reg.OnLineTurn = payload.size() > 7;
            SendBlockFrom(reg, payload);
            ++reg.Stats.Replies;
            reg.State = TRegState::AwaitAck;
        }
    }
    Notify();
}

void TEcrSimulator::OnFree() {
    ++frees_;
    if (selected_ != 0 && registers_.count(selected_)) {
        TRegister& reg = Reg(selected_);
        ++reg.Stats.Frees;
        EndTurn(reg);
        reg.State = TRegState::Idle;
    }
    selected_ = 0;
    Notify();
}

void TEcrSimulator::OnAck() {
    if (selected_ == 0 || !registers_.count(selected_)) return;
    TRegister& reg = Reg(selected_);
    if (reg.State == TRegState::AwaitAck) {
        // Only a request's ACK can be missed to any effect; an idle reply
        // leaves the injection for the next request.
        if (reg.LostAcks > 0 && reg.SentQueued) {
            --reg.LostAcks; // the request stays queued with its counter
        } else {
            ++reg.Stats.AcksReceived;
            if (reg.SentQueued) {
                reg.Requests.pop_front();
                ++reg.Stats.RequestsDelivered;
            }
            if (reg.SentQueued || reg.TurnAsk != 0) {
                reg.CounterBefore = reg.Counter;
                if (reg.RepeatCounter)
                    reg.RepeatCounter = false;
                else
                    reg.Counter = (reg.Counter + 1) % 10;
                reg.MemoryDirty = true;
            }
            if (reg.TurnAsk != 0) {
                reg.AskDelivered = true;
                ++reg.Stats.Asks;
                // A standing "5" is followed by a "6" and the other way round.
                if (!reg.SentQueued && reg.TurnAsk != 'A') reg.NextSell = reg.TurnAsk == '6';
            }
        }
        reg.State = TRegState::Session;
    } else if (reg.State == TRegState::AwaitReplyAck) {
        ++reg.Stats.AcksReceived;
        reg.State = TRegState::Session;
    }
    Notify();
}

void TEcrSimulator::OnNak() {
    if (selected_ == 0 || !registers_.count(selected_)) return;
    TRegister& reg = Reg(selected_);
    ++reg.Stats.NaksReceived;
    if (reg.State == TRegState::AwaitReplyAck) {
        SendBlockFrom(reg, reg.LastSent);
        ++reg.Stats.InLineReplies;
    }
    Notify();
}

void TEcrSimulator::OnBlock(const std::string& text, bool good) {
    if (selected_ == 0 || !registers_.count(selected_)) return;
    TRegister& reg = Reg(selected_);
    if (reg.State == TRegState::Idle) return;
    const bool answer = reg.OnLineTurn && reg.AskDelivered;
    if (reg.NoAck > 0) {
        --reg.NoAck;
        if (answer) reg.AnswerMissed = true;
        Notify();
        return;
    }
    if (!good || reg.Naks > 0) {
        if (good)
            --reg.Naks;
        else
            ++reg.Stats.BadBlocks;
        if (answer) reg.AnswerMissed = true;
        ++reg.Stats.NaksSent;
        SendBytes(std::string(1, static_cast<char>(kNak)), 0);
        Notify();
        return;
    }
    const bool ackLost = answer && reg.PrintedAckLost > 0;
    if (ackLost)
        --reg.PrintedAckLost;
    else
        SendBytes(std::string(1, static_cast<char>(kAck)), 0);
    TSimBlock block{text, !reg.OnLineTurn};
    ++reg.Stats.BlocksReceived;
    reg.Received.push_back(block);
    firedBlocks_.emplace_back(selected_, block);
    if (answer) TakeAnswer(reg, text);
    if (ackLost && reg.AnswerTaken) reg.Counter = reg.CounterBefore;
    if (block.Command && reg.InLineReplyDelayMs >= 0) {
        reg.LastSent = reg.InLineReply;
        SendBlockFrom(reg, reg.LastSent, reg.InLineReplyDelayMs);
        ++reg.Stats.InLineReplies;
        reg.State = TRegState::AwaitReplyAck;
    } else {
        reg.State = TRegState::Session;
    }
    Notify();
}

// --- Printers ------------------------------------------------------------------

std::string TEcrSimulator::StandingAsk(TRegister& reg) const {
    switch (reg.Policy) {
    case TAskPolicy::None:
        return {};
    case TAskPolicy::SellPrint:
        return reg.NextSell ? "5;" : "6;";
    case TAskPolicy::Rec:
        break;
    }
    const TSimAskFields& f = reg.Fields;
    return "A;" + std::string(reg.ReceiptOpen ? "1" : "0") + ";" + std::to_string(f.OperNo) + ";" +
           std::to_string(f.ReceiptNo) + ";0;0;" + std::to_string(f.Zeroing) + ";";
}

void TEcrSimulator::TakeAnswer(TRegister& reg, const std::string& text) {
    auto refuse = [&reg] {
        ++reg.Stats.Refused;
        reg.AnswerMissed = true;
    };
    for (auto& trigger : reg.Refusals) {
        if (trigger.Left == 0 || text.find(trigger.Text) == std::string::npos) continue;
        if (trigger.Left > 0) --trigger.Left;
        return refuse();
    }
    TSimPrinted printed;
    printed.Receipt = reg.Fields.ReceiptNo;
    switch (reg.TurnAsk) {
    case 'A':
        // A letter and ";" head the record.
        printed.Kind = text.size() >= 2 && text[1] == ';' ? text[0] : '?';
        printed.Text = text.size() >= 2 ? text.substr(2) : std::string();
        break;
    case '5': // a sale, or the fixed total text
        printed.Kind = text == kFPSellTotalText ? 'E' : 'L';
        printed.Text = text;
        break;
    default: // '6': text lines
        printed.Kind = 'X';
        printed.Text = text;
        break;
    }
    // A total of kind 0 closes the receipt; kind 4 is a subtotal.
    const bool total = printed.Kind == 'E';
    const bool closing = total && GetField(printed.Text, 1) == "0";
    // A fiscal register has nothing to close on an empty paper.
    if (closing && !reg.MemoryPath.empty() && !reg.PrintedSinceTotal) return refuse();
    reg.AnswerTaken = true;
    reg.MemoryDirty = true;
    reg.Journal.push_back(printed);
    if (printed.Kind == 'L') reg.ReceiptOpen = true;
    if (!total) reg.PrintedSinceTotal = true;
    if (closing) {
        reg.ReceiptOpen = false;
        reg.PrintedSinceTotal = false;
        ++reg.Fields.ReceiptNo;
    }
}

void TEcrSimulator::EndTurn(TRegister& reg) {
    // An ask left without an answer block settles its counter now.
    if (reg.AskDelivered) reg.MemoryDirty = true;
    if (reg.AskDelivered && reg.AnswerMissed && !reg.AnswerTaken) {
        reg.Counter = reg.CounterBefore;
        ++reg.Stats.MissedAnswers;
    }
    reg.TurnAsk = 0;
    reg.AskDelivered = false;
    reg.AnswerMissed = false;
    reg.AnswerTaken = false;
}
