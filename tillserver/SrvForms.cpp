#include "tillserver/SrvForms.h"

#include "platform/NumText.h"
#include "tillserver/ProtConst.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int EditNumber(const std::string& text) {
    int n;
    return TryStrToInt(text, n) ? n : -1;
}

bool IsEcrNumber(int n) {
    return n >= 1 && n <= 99;
}

bool ParseOffset(const std::string& text, std::int32_t& value) {
    int n;
    if (!TryStrToInt(text, n) || n <= 0) return false;
    value = n;
    return true;
}

std::vector<std::string> SpeedTexts() {
    std::vector<std::string> texts;
    for (const TSpeedRow& row : kSpeedTable)
        texts.push_back(std::to_string(row.Baud));
    return texts;
}

TPortsField CheckPortsInput(const std::string& port, const std::string& speed,
                            const std::string& ipPort, TPortsChoice& choice, std::string& message) {
    if (port.empty()) {
        message = "Please, choose a port !";
        return TPortsField::ComPort;
    }
    int baud;
    if (!TryStrToInt(speed, baud) || SpeedIndexOf(static_cast<std::uint32_t>(baud)) < 0) {
        message = "Please, choose a speed !";
        return TPortsField::Speed;
    }
    int tcp;
    if (!TryStrToInt(ipPort, tcp) || tcp < 1 || tcp > 65535) {
        message = "Please, enter valid value for \"IP Port\" (1..65535) !";
        return TPortsField::IpPort;
    }
    choice.Port = port;
    choice.Speed = static_cast<std::uint32_t>(baud);
    choice.TcpPort = static_cast<std::uint16_t>(tcp);
    return TPortsField::None;
}

namespace {

// Texts compared with their runs of digits as numbers: COM2 before COM10.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            unsigned long long na = std::stoull(a.substr(i, std::min<std::size_t>(ei - i, 18)));
            unsigned long long nb = std::stoull(b.substr(j, std::min<std::size_t>(ej - j, 18)));
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// ttyS ports without a UART behind them read type 0 in sysfs; where sysfs
// says nothing the port is listed.
bool HasUart(const std::string& sysTtyDir, const std::string& name) {
    std::ifstream in(sysTtyDir + "/" + name + "/type");
    int type;
    if (!(in >> type)) return true;
    return type != 0;
}

} // namespace

std::vector<std::string> ListSerialPorts(const std::string& configured, const std::string& devDir,
                                         const std::string& sysTtyDir) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyS", 0) == 0) {
            int n = EditNumber(name.substr(4));
            if (n < 0 || n > 98 || !HasUart(sysTtyDir, name)) continue;
            ports.push_back("COM" + std::to_string(n + 1));
        } else if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            ports.push_back(entry.path().string());
        }
    }
    // The adapters by their own names: these links follow an adapter to
    // whatever node it gets when it is plugged again.
    for (const auto& entry : fs::directory_iterator(fs::path(devDir) / "serial" / "by-id", ec))
        ports.push_back(entry.path().string());
    if (!configured.empty() && std::find(ports.begin(), ports.end(), configured) == ports.end())
        ports.push_back(configured);
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}

std::string SerialNoText(std::int32_t serialNo) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.6d", serialNo);
    return text;
}

std::string ModeText(std::uint8_t mode) {
    switch (mode) {
    case kModeOff:
        return "Off";
    case kModeInLine:
        return "InLine";
    case kModeOnLine:
        return "OnLine";
    case kModePrn:
        return "Prn";
    default:
        return {};
    }
}

std::string SetIdText(const std::array<std::uint16_t, 14>& holders) {
    std::string text;
    for (std::size_t set = 1; set <= holders.size(); ++set) {
        if (holders[set - 1] == 0) continue;
        text += std::to_string(set) + ":" + std::to_string(holders[set - 1]) + ";";
    }
    return text.substr(0, 80);
}
