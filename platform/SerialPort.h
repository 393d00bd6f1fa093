// The serial port, in place of the Windows serial API: a byte device under the
// register block protocol. TSerialDevice is what the protocol needs of a line;
// TSerialPort is the termios implementation (a real RS-232/RS-485 port or the
// slave side of a pseudo-terminal). Calls return 0 or an errno; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSerialDevice {
public:
    virtual ~TSerialDevice() = default;

    // Opens an existing device for reading and writing, exclusively.
    virtual int Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Raw 8N1 at the given speed: no echo, no CR/LF translation, no XON/XOFF,
    // CLOCAL; DTR on and RTS off where the device has modem lines.
    virtual int Configure(std::uint32_t baud) = 0;
    // Writes all bytes; returns when the driver has taken them, which on
    // Linux is before they are on the wire.
    virtual int Write(const void* data, std::size_t size) = 0;
    // One byte within timeoutMs: 1 with the byte, 0 when none came, -errno on
    // a failure (then at once).
    virtual int ReadByte(std::uint8_t& byte, int timeoutMs) = 0;
    // Drops what was received and not read yet; returns how many bytes that were
    // still readable at once (at most maxBytes).
    virtual std::size_t DiscardInput(std::size_t maxBytes) = 0;
    // Waits until the bytes written have left the driver.
    virtual void DrainOutput() = 0;
};

class TSerialPort final : public TSerialDevice {
public:
    TSerialPort() = default;
    ~TSerialPort() override { Close(); }
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    int Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Configure(std::uint32_t baud) override;
    int Write(const void* data, std::size_t size) override;
    int ReadByte(std::uint8_t& byte, int timeoutMs) override;
    std::size_t DiscardInput(std::size_t maxBytes) override;
    void DrainOutput() override;

private:
    int fd_ = -1;
    // Bytes read ahead of the caller: one read() per burst, not per byte.
    std::uint8_t buffer_[256];
    std::size_t bufferPos_ = 0;
    std::size_t bufferLen_ = 0;
};

// The device of a port name: "COM1".."COM99" are /dev/ttyS0../dev/ttyS98, a
// name that starts with "/" is a path as it stands, any other name is taken
// below /dev ("ttyUSB0").
std::string SerialDevicePath(const std::string& portName);
// The device a path leads to now, its links followed ("/dev/ttyUSB1" for a
// "/dev/serial/by-id/..." link); the path itself when it leads nowhere.
std::string SerialDeviceTarget(const std::string& path);

// Sets a speed that termios has no constant for (14400, 28800) through
// termios2 and BOTHER; 0 or an errno. Kept apart because the kernel's
// termios2 header cannot share a unit with <termios.h>.
int SetCustomSerialSpeed(int fd, std::uint32_t baud);
// The output speed of an open terminal in baud, whatever way it was set; 0
// when it cannot be read.
std::uint32_t ReadSerialSpeed(int fd);
