#include "tillserver/SrvForms.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(SrvForms, OffsetMustBeANumberAboveZero) {
    struct TCase {
        const char* Text;
        bool Good;
        std::int32_t Value;
    } cases[] = {{"1000", true, 1000}, {" 7 ", true, 7},          {"0", false, 0}, {"x", false, 0},
                 {"-5", false, 0},     {"99999999999", false, 0}, {"", false, 0}};
    for (const TCase& c : cases) {
        std::int32_t value = -1;
        EXPECT_EQ(ParseOffset(c.Text, value), c.Good) << c.Text;
        if (c.Good) {
            EXPECT_EQ(value, c.Value);
        }
    }
}

TEST(SrvForms, PortsInputIsCheckedWholeBeforeAnyFieldIsTaken) {
    struct TCase {
        const char* Port;
        const char* Speed;
        const char* IpPort;
        TPortsField Bad;
    } cases[] = {
        {"COM2", "9600", "5000", TPortsField::None},
        {"", "9600", "5000", TPortsField::ComPort},
        {"COM2", "57600", "5000", TPortsField::Speed},
        {"COM2", "9600", "0", TPortsField::IpPort},
        {"COM2", "9600", "65536", TPortsField::IpPort},
        {"COM2", "9600", "port", TPortsField::IpPort},
        {"/dev/ttyUSB0", "38400", "65535", TPortsField::None},
    };
    for (const TCase& c : cases) {
        TPortsChoice choice{"old", 1200, 1};
        std::string message;
        EXPECT_EQ(CheckPortsInput(c.Port, c.Speed, c.IpPort, choice, message), c.Bad) << c.IpPort;
        if (c.Bad == TPortsField::None) {
            EXPECT_EQ(choice.Port, c.Port);
            EXPECT_EQ(choice.Speed, std::stoul(c.Speed));
            EXPECT_EQ(choice.TcpPort, std::stoul(c.IpPort));
        } else {
            EXPECT_EQ(choice.Port, "old"); // nothing taken
            EXPECT_FALSE(message.empty());
        }
    }
}

TEST(SrvForms, SerialPortsAreTheMachinesAndTheConfiguredOne) {
    TTempDir dev, sys;
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyUSB0", "ttyACM1", "tty0", "console"})
        WriteFileBytes(dev.File(name), "");
    // The kernel found no UART behind ttyS1.
    std::filesystem::create_directories(sys.File("ttyS1"));
    WriteFileBytes(sys.File("ttyS1/type"), "0\n");
    std::filesystem::create_directories(sys.File("ttyS0"));
    WriteFileBytes(sys.File("ttyS0/type"), "4\n");

    // The adapter by its own name, a link as udev makes it.
    const std::string byId = dev.File("serial/by-id/usb-USB_Serial_Adapter_A1B2C3D4-if00-port0");
    std::filesystem::create_directories(dev.File("serial/by-id"));
    std::filesystem::create_symlink("../../ttyUSB0", byId);

    EXPECT_EQ(ListSerialPorts("/dev/pts/5", dev.Path(), sys.Path()),
              (std::vector<std::string>{"/dev/pts/5", byId, dev.File("ttyACM1"), dev.File("ttyUSB0"),
                                        "COM1", "COM11"}));
    EXPECT_EQ(ListSerialPorts("COM11", dev.Path(), sys.Path()).size(), 5u);
    EXPECT_EQ(ListSerialPorts(byId, dev.Path(), sys.Path()).size(), 5u);
}

TEST(SrvForms, StatusTexts) {
    EXPECT_EQ(SerialNoText(4711), "004711");
    EXPECT_EQ(SerialNoText(12345678), "12345678");
    EXPECT_EQ(ModeText(kModeOff), "Off");
    EXPECT_EQ(ModeText(kModeInLine), "InLine");
    EXPECT_EQ(ModeText(kModeOnLine), "OnLine");
    EXPECT_EQ(ModeText(kModePrn), "Prn");

    std::array<std::uint16_t, 14> holders{};
    holders[0] = 7;
    holders[1] = 7;
    holders[2] = 9;
    EXPECT_EQ(SetIdText(holders), "1:7;2:7;3:9;");
    holders.fill(499);
    EXPECT_EQ(SetIdText(holders).size(), 80u);
}

TEST(SrvForms, ModesAgeOneRefreshAtATime) {
    TSrvEcrRow row;
    row.Mode = kModeOnLine;
    row.ModeTimer = 2;
    AgeEcrMode(row);
    AgeEcrMode(row);
    EXPECT_EQ(row.Mode, kModeOnLine);
    EXPECT_EQ(row.ModeTimer, 0);
    AgeEcrMode(row);
    EXPECT_EQ(row.Mode, kModeOff);
}

} // namespace
