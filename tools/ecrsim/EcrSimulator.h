// A line of simulated ECRs behind the master side of a pseudo-terminal: the
// server opens the slave side (PortName) as its serial port. Each register
// has a logical number and answers as the registers do: the take frame
// selects one register, the free frame releases it, 0xFF preambles and 0xFE
// filler are skipped, blocks carry the CRC, ACK/NAK go both ways.
//
// An idle register answers a take with a short block (InLine); one with a
// queued request answers with it (OnLine) and then takes the server's answer
// block. A request counts as delivered when the server's ACK comes; only then
// does the block counter (0..9) advance, so a lost ACK repeats the request
// with the same counter. After an InLine command block the register sends its
// InLine reply and repeats it on NAK.
//
// A register can also be a printer (a fiscal register or a department
// printer): with an ask policy it answers every take on which nothing else
// is queued with an ask for its next record ("A", or "5" and "6" in turn),
// prints the answer block into its journal and counts its receipts. A
// printer tells the server what it did only by the block counter of its
// next ask: after an answer block it never got (refused with NAK, left
// without ACK) or one it refuses to print, the counter stays where it was,
// so the server reports the record as not executed.
//
// A fiscal register (one given a memory file) keeps across a restart, as a
// real one keeps across a power cut, whether a receipt is open, its ask
// fields, its block counter and its journal; and it refuses a closing total
// when nothing was printed since the last one. The file always holds what
// the register would report after a power cut now: during a turn whose
// answer has not been printed, the counter the ask had.
//
// Texts are the register's own bytes (its 7-bit code page). Faults can be
// injected per register, and wire time can be emulated: every byte then takes
// its 10-bit character time at the configured baud in both directions.
//
// Every operation may be called from any thread while the line runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TSimBlock {
    std::string Text;
    bool Command = false; // an InLine command; else an OnLine answer
};

struct TSimEcrStats {
    int Takes = 0;             // take frames naming this register
    int Replies = 0;           // blocks sent in answer to a take
    int RequestsDelivered = 0; // requests whose ACK came
    int AcksReceived = 0;      // the server's ACKs to our blocks
    int NaksReceived = 0;      // the server's NAKs to our blocks
    int BlocksReceived = 0;    // good blocks from the server, acknowledged
    int BadBlocks = 0;         // blocks from the server that failed the CRC
    int NaksSent = 0;          // NAKs we sent, injected ones included
    int InLineReplies = 0;     // InLine reply blocks sent, repeats included
    int Frees = 0;             // free frames while this register was taken
    int Asks = 0;              // printer asks whose ACK came
    int Refused = 0;           // answer blocks refused for their content
    int MissedAnswers = 0;     // asks whose answer never came good: the counter stayed
};

// How a register asks for work on a take when no request is queued.
enum class TAskPolicy {
    None,      // it answers with its idle reply
    Rec,       // "A" (AskRec) every time
    SellPrint, // "5" (AskFPSell) and "6" (AskFPPrint) in turn, "5" first
};

// One record a printer register printed, as it got it.
struct TSimPrinted {
    // 'L' sale, 'X' text lines, 'E' total, 'C' percentage, 'I', 'H', 'F'.
    char Kind = 0;
    std::string Text; // the record's fields, without the letter and its ';'
    int Receipt = 0;  // the register's receipt number when it printed it
    bool operator==(const TSimPrinted&) const = default;
};

// The fields of an "A" ask, as the server forwards them: 1 serial, 2 block
// counter, 3 receipt open (1 from the first sale to the closing total, else
// 0), 4 operator, 5 receipt number, 6 and 7 "0", 8 zeroing (Z report) number.
struct TSimAskFields {
    int OperNo = 1;
    int ReceiptNo = 1; // advances after every closing total (kind 0)
    int Zeroing = 1;
};

class TEcrSimulator {
public:
    using TBlockEvent = std::function<void(int ecr, const TSimBlock& block)>;

    // Opens the pseudo-terminal; std::runtime_error when that fails.
    TEcrSimulator();
    ~TEcrSimulator();
    TEcrSimulator(const TEcrSimulator&) = delete;
    TEcrSimulator& operator=(const TEcrSimulator&) = delete;

    // The slave device path, for the server's port name.
    const std::string& PortName() const { return portName_; }
    // The line speed and whether wire time is emulated (off at first).
    void SetLine(std::uint32_t baud, bool wireTime);
    void Start();
    void Stop();

    // A register with its serial number (default 100000 + ecr); its idle
    // reply is the serial number's first six characters and ";".
    void AddEcr(int ecr, const std::string& serialNo = {});
    void RemoveEcr(int ecr);

    // A request body (type and fields, see EcrRequests.h): the register sends
    // serial + ";" + counter + ";" + body.
    void QueueRequest(int ecr, const std::string& body);
    // A payload sent as it stands.
    void QueueRawRequest(int ecr, const std::string& payload);
    std::size_t PendingRequests(int ecr) const;
    void SetIdleReply(int ecr, const std::string& text);
    // The reply to an InLine command ("OK;" at first).
    void SetInLineReply(int ecr, const std::string& text);
    // A pause before every block the register sends.
    void SetReplyDelay(int ecr, int ms);
    // A further pause before the InLine reply; below 0 the reply never comes.
    void SetInLineReplyDelay(int ecr, int ms);
    // The register hears takes only while the line runs at this speed, as a
    // register set to another speed would (0, the default: at any speed).
    void SetEcrSpeed(int ecr, std::uint32_t baud);

    // Faults, each for the register's next blocks:
    void SetSilent(int ecr, bool silent);       // answers nothing at all
    void InjectBadCrc(int ecr, int count = 1);  // its next blocks carry a wrong CRC
    void InjectNaks(int ecr, int count);        // it refuses the server's next blocks
    void InjectNoAck(int ecr, int count = 1);   // it neither ACKs nor NAKs them
    void InjectGap(int ecr, int ms);            // a pause inside its next block
    void InjectLfInData(int ecr);               // a broken start (LF, part of the data) first
    void InjectRepeatedCounter(int ecr);        // its next request keeps the counter
    void InjectLostAck(int ecr, int count = 1); // it misses the server's next ACKs to its requests
    // It prints the next answer block, but its ACK is lost on the line and
    // its next ask keeps the block counter, as a register on a bad line was
    // seen to do.
    void InjectPrintedAckLost(int ecr, int count = 1);

    // Printers.
    void SetAskPolicy(int ecr, TAskPolicy policy);
    void SetAskFields(int ecr, const TSimAskFields& fields);
    // The printer sends this many more asks and then answers takes with its
    // idle reply, as a register whose operator stopped it; -1: no limit.
    void SetAsksLeft(int ecr, int asks);
    TSimAskFields AskFields(int ecr) const;
    // Makes the register a fiscal register whose memory is the file at
    // path. An existing file is loaded at once and replaces the register's
    // receipt state, ask fields, block counter and journal; a missing one is
    // written from what the register holds. Every later change is written
    // anew atomically; a failed write is logged to stderr and the line runs
    // on. std::runtime_error naming the file when it cannot be read or parsed.
    void SetFiscalMemory(int ecr, const std::string& path);
    // An answer block whose text contains `text` is acknowledged on the line
    // but not printed, and the next ask keeps the block counter; a trigger
    // stands until cleared, or for `times` refusals when that is not -1.
    void AddRefusal(int ecr, const std::string& text, int times = -1);
    void ClearRefusals(int ecr);
    // The journal: every record printed, in order.
    std::vector<TSimPrinted> Printed(int ecr) const;
    // The printed text lines (the non-empty fields of its 'X' records).
    std::vector<std::string> PrintedLines(int ecr) const;

    int BlockCounter(int ecr) const;
    TSimEcrStats Stats(int ecr) const;
    std::vector<TSimBlock> Received(int ecr) const;
    // The ECR numbers of every take frame, in order.
    std::vector<int> Takes() const;
    int Frees() const;
    int NoiseBytes() const;
    // Every byte the server wrote, when capturing (up to 1 MiB).
    void SetCapture(bool on);
    std::string Captured() const;
    void ClearHistory();

    // Called on the line's thread for every good block from the server.
    void SetOnBlock(TBlockEvent handler);
    // Waits until done() holds, re-checking after every line event; false
    // when timeoutMs passed first.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

private:
    enum class TRegState { Idle, AwaitAck, Session, AwaitReplyAck };
    struct TRequest {
        std::string Body;
        bool Raw = false;
    };
    struct TRegister {
        std::string Serial;
        std::deque<TRequest> Requests;
        std::string IdleReply;
        std::string InLineReply = "OK;";
        int ReplyDelayMs = 0;
        int InLineReplyDelayMs = 0;
        std::uint32_t Baud = 0;
        bool Silent = false;
        int BadCrc = 0, Naks = 0, NoAck = 0, GapMs = 0, LostAcks = 0, PrintedAckLost = 0;
        bool LfInData = false, RepeatCounter = false;
        int Counter = 0;
        TAskPolicy Policy = TAskPolicy::None;
        bool NextSell = true; // SellPrint: the next standing ask is "5"
        int AsksLeft = -1;    // standing asks still to send, -1 without limit
        TSimAskFields Fields;
        bool ReceiptOpen = false;
        bool PrintedSinceTotal = false; // a record other than a total since the last closing total
        std::string MemoryPath;         // a fiscal register's memory; empty for none
        std::string MemorySaved;        // the memory as last written
        // The line changed the memory: written once this pass's bytes went out.
        bool MemoryDirty = false;
        struct TRefusal {
            std::string Text;
            int Left = -1; // refusals still to make, -1 without limit
        };
        std::vector<TRefusal> Refusals;
        std::vector<TSimPrinted> Journal;
        // This turn's ask ('A', '5', '6'; 0 for none) and what became of it.
        char TurnAsk = 0;
        bool AskDelivered = false;
        int CounterBefore = 0;
        bool AnswerMissed = false;
        bool AnswerTaken = false;
        TRegState State = TRegState::Idle;
        bool SentQueued = false; // this turn's reply was the first queued request
        bool OnLineTurn = false; // this turn's reply was long: what comes back is an answer
        std::string LastSent;    // the InLine reply, for repeats
        TSimEcrStats Stats;
        std::vector<TSimBlock> Received;
    };
    enum class TRx { Idle, Take1, TakeD1, TakeD2, Data, CrcHigh, CrcLow };
    struct TTimedByte {
        std::int64_t DueUs;
        std::uint8_t Byte;
    };

    void Run();
    void Deliver(std::uint8_t byte);
    void OnTake(int ecr);
    void OnFree();
    void OnAck();
    void OnNak();
    void OnBlock(const std::string& text, bool good);
    // The ask the register sends on this take, or empty for none.
    std::string StandingAsk(TRegister& reg) const;
    // The answer block to this turn's ask: printed, or refused.
    void TakeAnswer(TRegister& reg, const std::string& text);
    // The turn ends (free frame or another take): an ask whose answer never
    // came good leaves the counter where it was.
    void EndTurn(TRegister& reg);
    // Writes a fiscal register's memory when it differs from the file.
    void SaveMemory(TRegister& reg);
    void SendBlockFrom(TRegister& reg, const std::string& payload, int extraDelayMs = 0);
    void SendBytes(const std::string& bytes, int delayMs, int gapAt = -1, int gapMs = 0);
    void FlushDue(std::int64_t nowUs);
    void Notify();
    TRegister& Reg(int ecr);
    const TRegister& Reg(int ecr) const;
    std::int64_t ByteTimeUs() const;
    // The speed the server set on its side of the line, 0 when unknown.
    std::uint32_t LineSpeed() const;

    int master_ = -1;
    int slave_ = -1;
    int wake_ = -1;
    std::string portName_;
    std::thread thread_;
    bool running_ = false;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t events_ = 0;
    bool stop_ = false;
    std::uint32_t baud_ = 9600;
    bool wireTime_ = false;
    std::map<int, TRegister> registers_;
    int selected_ = 0;
    std::vector<int> takes_;
    int frees_ = 0;
    int noise_ = 0;
    bool capture_ = false;
    std::string captured_;
    TBlockEvent onBlock_;
    std::vector<std::pair<int, TSimBlock>> firedBlocks_; // handed to onBlock_ outside the lock

    // The line thread's own state.
    TRx rx_ = TRx::Idle;
    int takeDigit_ = 0;
    bool lastWasFree_ = false;
    std::string rxText_;
    std::uint16_t rxCrc_ = 0;
    std::deque<TTimedByte> rxQueue_;
    std::deque<TTimedByte> txQueue_;
    std::int64_t rxFreeUs_ = 0;
    std::int64_t txFreeUs_ = 0;
};
