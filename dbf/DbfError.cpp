#include "dbf/DbfError.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/MessageBox.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

struct TErrorState {
    std::uint16_t code = 0;      // DbfError
    std::uint16_t lastError = 0; // as the error routine last recorded it
    std::string detail;
    bool exceptions = true;
    bool raiseMode = true;
    bool halted = false;
    TDbfErrorCallback callback;
    TDbfMessageHandler messageHandler;
    int messageLevel = 2;
};

TErrorState& State() {
    static TErrorState state;
    return state;
}

struct TCodeText {
    std::uint16_t code;
    const char* text;
};

// The texts exactly as the engine has always shown them, odd blanks included.
constexpr TCodeText kCodeTexts[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {9, "Memory block address invalid"},
    {10, "Environment invalid"},
    {11, "Format invalid"},
    {12, "Invalid file access code"},
    {13, "Data invalid"},
    {14, "Unknown unit"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "Too many open files"},
    {19, "Disk write-protected"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "CRC error in data"},
    {24, "Bad drive request structure length"},
    {25, "Disk seek error"},
    {26, "Unknown media type"},
    {27, "Disk sector not found"},
    {28, "Printer out of paper"},
    {29, "Device write fault"},
    {30, "Device read fault"},
    {31, "General failure"},
    {32, "File sharing violation"},
    {33, "File lock violation"},
    {34, "Disk change invalid"},
    {35, "File Control Block unavailable"},
    {36, "File sharing buffer overflow"},
    {50, "Unsupported network request"},
    {51, "Remote machine not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Device no longer exists on network"},
    {56, "Net-Bios command limit exceeded"},
    {57, "Error in network adapter hardware"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Remote adapter incompatible"},
    {100, "Disk read error"},
    {101, "Disk write error (probable cause: Disk Full)."},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "File sharing violation"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "File already in use"},
    {215, "No database in use"},
    {216, "GP Fault"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"},
    {226, "BROWSE not active"},
    {227, "Insufficient disk space "},
    {228, "Unbalanced Push/Pop operation "},
    {229, "dBASE IV memo files not supported"},
    {230, "No dBASE memory variables loaded"},
    {231, "Screen library not open"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {254, "Vazid internal error"},
    {266, "Invalid size"},
    {1003, "Invalid memo address"},
    {1004, "Disk full"},
    {1005, "Memo file write error"},
    {1007, "Memo file is already open"},
    {1012, "Insufficient disk space to pack memo file"},
    {1017, "Cannot lock memo file"},
    {1018, "Cannot unlock memo file"},
    {1019, "Invalid memo operation: database not open or no memo field in database"},
    {1100, "Not a valid operation on Linked List"},
    {1101, "Virtual File Manager Unit not Linked in"},
    {1102, "Virtual File Memory Management Error"},
    {1103, "Invalid Operation "},
    {1200, "Record not locked"},
    {1201, "File not locked"},
    {1202, "Semaphore file error. Possible solutions: log into network or load SHARE.EXE "
           "before running Windows"},
    {1300, "File format not supported"},
};

// Takes the detail: the handler and DbfErrorText hand it out once.
std::string TakeMessage(TErrorState& s) {
    std::string message = DbfErrorCodeText(s.lastError) + "\r\n" + s.detail;
    s.detail.clear();
    s.lastError = 0;
    return message;
}

void ErrorHandler() {
    TErrorState& s = State();
    if (s.halted) return;
    s.lastError = s.code;
    if (s.callback) {
        s.callback(s.code, s.detail);
        return;
    }
    if (s.code == 0) return;
    std::uint16_t code = s.code;
    std::string message = TakeMessage(s);
    if (s.raiseMode) throw EVazidError(message);
    ShowMsg(nullptr, message.substr(0, 255), mkError, MB_OK, "Program halted.");
    s.halted = true;
    std::exit(code);
}

} // namespace

std::uint16_t DbfError() { return State().code; }

std::string DbfErrorText() {
    TErrorState& s = State();
    if (s.lastError == 0) return {};
    return TakeMessage(s);
}

bool DbfExceptionsOff() { return std::exchange(State().exceptions, false); }
bool DbfExceptionsOn() { return std::exchange(State().exceptions, true); }
bool DbfExceptionsEnabled() { return State().exceptions; }

std::string DbfCodeText(std::uint16_t code) {
    if (code == 0) return {};
    if (code >= 1203 && code <= 1299) return "Network Error";
    for (const TCodeText& c : kCodeTexts)
        if (c.code == code) return c.text;
    return "Undefined error";
}

std::string DbfErrorCodeText(std::uint16_t code) {
    if (code == 0) return {};
    return "Error # " + std::to_string(code) + " (" + DbfCodeText(code) + ")";
}

void DbfSetError(std::uint16_t code, const std::string& detail) {
    TErrorState& s = State();
    s.code = code;
    s.lastError = code;
    s.detail = detail;
    if (s.exceptions) ErrorHandler();
}

void DbfClearError() { State().code = 0; }
void DbfRestoreErrorCode(std::uint16_t code) { State().code = code; }

bool SetDbfRaiseMode(bool on) { return std::exchange(State().raiseMode, on); }

void SetDbfErrorCallback(TDbfErrorCallback callback) { State().callback = std::move(callback); }

std::uint16_t DbfOsErrorCode(int err, bool writing) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EROFS: return 19;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EBUSY:
    case ETXTBSY: return 32;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return 33;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EIO: return writing ? 101 : 100;
    case EINVAL: return 220;
    default: return 7;
    }
}

void SetDbfMessageHandler(TDbfMessageHandler handler) {
    State().messageHandler = std::move(handler);
}

void DbfMessagesToLog() {
    SetDbfMessageHandler([](const std::string& text) { WriteLog(text); });
}

int SetDbfMessageLevel(int level) { return std::exchange(State().messageLevel, level); }

void DbfShowMessage(const std::string& text) {
    TErrorState& s = State();
    if (s.messageLevel != 2) return;
    if (s.messageHandler)
        s.messageHandler(text);
    else
        ShowMsg(nullptr, text, mkWarning, MB_OK);
}

void ResetDbfErrorStateForTesting() { State() = TErrorState(); }
