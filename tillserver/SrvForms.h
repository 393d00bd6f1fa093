// The rules of the server's dialogs and status window, kept apart from the
// widgets: how their edits are read and checked, which serial ports the
// Ports dialog offers, and the texts of the status grid.
#pragma once

#include "tillserver/ServerCore.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// --- Edits -------------------------------------------------------------------

// An edit's text as a whole decimal number, -1 when it is none.
int EditNumber(const std::string& text);
bool IsEcrNumber(int n);

// The Offset dialog: the next DocSrvID, which must be above 0; false for
// anything else ("Bad number!").
bool ParseOffset(const std::string& text, std::int32_t& value);

// --- Ports dialog ------------------------------------------------------------

// The speeds of the speed table as the dialogs offer them, in table order.
std::vector<std::string> SpeedTexts();

struct TPortsChoice {
    std::string Port;
    std::uint32_t Speed = 4800;
    std::uint16_t TcpPort = 4999;
};

enum class TPortsField { None, ComPort, Speed, IpPort };

// Checks every field of the Ports dialog before any is taken. None (and
// choice filled) when all are good; otherwise the first bad field and its
// message.
TPortsField CheckPortsInput(const std::string& port, const std::string& speed,
                            const std::string& ipPort, TPortsChoice& choice, std::string& message);

// The serial ports of the machine as the Ports dialog lists them, sorted
// with numbers in their natural order: /dev/ttyS<n> as "COM<n+1>" (only the
// ports the kernel found a UART for, where it tells), /dev/ttyUSB* and
// /dev/ttyACM* by path, the links of /dev/serial/by-id (the names that
// survive re-enumeration), and the configured port whatever it is.
std::vector<std::string> ListSerialPorts(const std::string& configured,
                                         const std::string& devDir = "/dev",
                                         const std::string& sysTtyDir = "/sys/class/tty");

// --- Status window -----------------------------------------------------------

// "%6.6d" of the serial number.
std::string SerialNoText(std::int32_t serialNo);
// "Off", "InLine", "OnLine", "Prn"; empty for any other mode.
std::string ModeText(std::uint8_t mode);
// "set:holder;" for each held set in set order, cut to 80 characters.
std::string SetIdText(const std::array<std::uint16_t, 14>& holders);
