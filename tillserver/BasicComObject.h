// The abstract line to the registers, as the polling thread, the ECR search
// and the line test use it. Results are the line result codes of ProtConst;
// port-level failures raise ECommError (SimpleComObject.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class TBasicCommunicationObject {
public:
    virtual ~TBasicCommunicationObject() = default;

    // Line speed in baud.
    std::uint32_t Speed() const { return speed_; }
    // Time of one 10-bit character in units of 0.1 microsecond.
    std::uint32_t ByteTime() const { return byteTime_; }
    // Stores the speed and its ByteTime, then Configure.
    void SetSpeed(std::uint32_t baud);
    // Milliseconds to send n bytes, rounded up (4 bytes at 4800 baud: 9).
    std::uint32_t TransmitTime(std::size_t n) const;

    virtual void Configure() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void ResumeNoise() = 0;
    virtual void PauseNoise() = 0;
    // Takes the register: its reply block's data (cut to maxLen) or empty. A
    // good reply is acknowledged at once, unless `acknowledge` is false: the
    // caller then acknowledges it with AckReply or leaves it without, and the
    // register keeps the block to send it again at a later take.
    virtual int TakeEcr(int ecr, std::string& reply, std::size_t maxLen,
                        bool acknowledge = true) = 0;
    // The ACK of the reply just taken without one.
    virtual void AckReply() = 0;
    // After a block of the take that was not the taken register's: the next
    // block on the line, its LF due within the take's slack from now (the
    // line was busy until now). Never acknowledged.
    virtual int ReceiveFollowing(std::string& reply, std::size_t maxLen) = 0;
    // Drops what the line still carries until no byte has come for quietMs
    // (bounded); the bytes dropped.
    virtual std::size_t LetLineGoQuiet(int quietMs) = 0;
    virtual void FreeEcr() = 0;
    virtual int SendBlock(const std::string& data) = 0;
    // A block from the taken register, waiting timeoutMs from the start of
    // the last write.
    virtual int GetBlock(std::string& data, std::size_t maxLen, int timeoutMs) = 0;

private:
    std::atomic<std::uint32_t> speed_{4800};
    std::atomic<std::uint32_t> byteTime_{100000000 / 4800};
};
