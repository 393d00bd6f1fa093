#include "platform/SerialPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t StandardSpeed(std::uint32_t baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Bytes a write may wait for room in the driver's queue before it gives up.
constexpr int kWriteStallMs = 2000;

} // namespace

std::string SerialDevicePath(const std::string& portName) {
    if (!portName.empty() && portName[0] == '/') return portName;
    if (portName.size() >= 4 && portName.size() <= 5 &&
        std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(portName[2])) == 'M') {
        int n = 0;
        bool digits = true;
        for (std::size_t i = 3; i < portName.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(portName[i])))
                digits = false;
            else
                n = n * 10 + (portName[i] - '0');
        }
        if (digits && n >= 1 && n <= 99) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + portName;
}

std::string SerialDeviceTarget(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int TSerialPort::Open(const std::string& path) {
    if (fd_ >= 0) return EBUSY;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (!isatty(fd)) {
        ::close(fd);
        return ENOTTY;
    }
    // Exclusive: an advisory lock against our own programs (which also holds
    // for root, whom TIOCEXCL does not stop) and the tty's own exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return err;
    }
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    bufferPos_ = bufferLen_ = 0;
    return 0;
}

void TSerialPort::Close() {
    if (fd_ < 0) return;
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    bufferPos_ = bufferLen_ = 0;
}

int TSerialPort::Configure(std::uint32_t baud) {
    if (fd_ < 0) return EBADF;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return errno;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
    t.c_iflag |= IGNBRK;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed = StandardSpeed(baud);
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
    if (speed == B0) {
        if (int err = SetCustomSerialSpeed(fd_, baud)) return err;
    }
    // Modem lines: a pseudo-terminal has none and refuses; that is no fault.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &dtr);
    ioctl(fd_, TIOCMBIC, &rts);
    return 0;
}

int TSerialPort::Write(const void* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        pollfd pfd{fd_, POLLOUT, 0};
        int r = ::poll(&pfd, 1, kWriteStallMs);
        if (r == 0) return ETIMEDOUT;
        if (r < 0 && errno != EINTR) return errno;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return EIO;
    }
    return 0;
}

int TSerialPort::ReadByte(std::uint8_t& byte, int timeoutMs) {
    if (fd_ < 0) return -EBADF;
    if (bufferPos_ < bufferLen_) {
        byte = buffer_[bufferPos_++];
        return 1;
    }
    pollfd pfd{fd_, POLLIN, 0};
    int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -errno;
    if (n == 0) return -EIO; // the other end hung up
    bufferPos_ = 1;
    bufferLen_ = static_cast<std::size_t>(n);
    byte = buffer_[0];
    return 1;
}

std::size_t TSerialPort::DiscardInput(std::size_t maxBytes) {
    if (fd_ < 0) return 0;
    std::size_t dropped = bufferLen_ - bufferPos_;
    bufferPos_ = bufferLen_ = 0;
    tcflush(fd_, TCIFLUSH);
    while (dropped < maxBytes) {
        ssize_t n = ::read(fd_, buffer_, std::min(sizeof buffer_, maxBytes - dropped));
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
    return dropped;
}

void TSerialPort::DrainOutput() {
    if (fd_ >= 0) tcdrain(fd_);
}
