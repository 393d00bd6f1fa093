#include "platform/SerialPort.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal whose slave the port under test opens by path.
class TPty {
public:
    TPty() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        path_ = name;
    }
    ~TPty() {
        ::close(master_);
        ::close(slave_);
    }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

std::string ReadMaster(int fd, std::size_t n) {
    std::string out;
    for (int tries = 0; out.size() < n && tries < 200; ++tries) {
        char buf[256];
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0)
            out.append(buf, static_cast<std::size_t>(got));
        else
            usleep(1000);
    }
    return out;
}

TEST(SerialPort, PortNamesMapToDevices) {
    struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"COM1", "/dev/ttyS0"},      {"com2", "/dev/ttyS1"},    {"COM99", "/dev/ttyS98"},
        {"COM0", "/dev/COM0"},       {"COM100", "/dev/COM100"}, {"/dev/pts/7", "/dev/pts/7"},
        {"ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SerialDevicePath(row.name), row.path) << row.name;
}

TEST(SerialPort, OpensOnlyAnExistingTerminalAndOnlyOnce) {
    TTempDir dir;
    TSerialPort port;
    EXPECT_EQ(port.Open(dir.File("missing")), ENOENT);
    WriteFileBytes(dir.File("plain"), "x");
    EXPECT_EQ(port.Open(dir.File("plain")), ENOTTY);
    EXPECT_FALSE(port.IsOpen());

    TPty pty;
    ASSERT_EQ(port.Open(pty.Path()), 0);
    TSerialPort second;
    EXPECT_EQ(second.Open(pty.Path()), EBUSY);
    port.Close();
    EXPECT_EQ(second.Open(pty.Path()), 0);
}

TEST(SerialPort, EverySpeedOfTheLineIsSetIncludingTheOddOnes) {
    TPty pty;
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.Path()), 0);
    for (std::uint32_t baud : {1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u}) {
        ASSERT_EQ(port.Configure(baud), 0) << baud;
        EXPECT_EQ(ReadSerialSpeed(pty.Slave()), baud);
    }
}

TEST(SerialPort, RawModePassesProtocolBytesUnchanged) {
    TPty pty;
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.Path()), 0);
    ASSERT_EQ(port.Configure(9600), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);

    const std::string bytes("\x11\x13\x0a\x0d\xff\x06\x15\xfe\x00\x7f", 10);
    ASSERT_EQ(port.Write(bytes.data(), bytes.size()), 0);
    fcntl(pty.Master(), F_SETFL, O_NONBLOCK);
    EXPECT_EQ(ReadMaster(pty.Master(), bytes.size()), bytes);

    ASSERT_EQ(::write(pty.Master(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    std::string got;
    std::uint8_t b;
    while (got.size() < bytes.size() && port.ReadByte(b, 100) == 1)
        got += static_cast<char>(b);
    EXPECT_EQ(got, bytes);
}

TEST(SerialPort, ReadReturnsWithinItsBoundAndDiscardDropsInput) {
    TPty pty;
    TSerialPort port;
    ASSERT_EQ(port.Open(pty.Path()), 0);
    ASSERT_EQ(port.Configure(38400), 0);
    std::uint8_t b;
    {
        // A byte sent seconds later: a read that overran its bound would get it.
        std::promise<void> readReturned;
        std::thread late([&, returned = readReturned.get_future()] {
            if (returned.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
                [[maybe_unused]] ssize_t n = ::write(pty.Master(), "z", 1);
            }
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.ReadByte(b, 10), 0) << "the read outlasted its 10 ms bound by seconds";
        auto took = std::chrono::steady_clock::now() - start;
        readReturned.set_value();
        late.join();
        EXPECT_GE(took, std::chrono::milliseconds(9));
    }

    ASSERT_EQ(::write(pty.Master(), "abc", 3), 3);
    ASSERT_EQ(port.ReadByte(b, 100), 1); // "bc" wait in the read-ahead
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(port.DiscardInput(2048), 2u);
    EXPECT_EQ(port.ReadByte(b, 10), 0);
}

} // namespace
