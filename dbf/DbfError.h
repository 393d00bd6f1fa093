// Failure reporting of the DBF engine. Every layer records a 16-bit code and a
// detail text through one error routine; with the exceptions switch on (the
// start state) that raises EVazidError at once, with it off the operation
// returns normally and the caller reads DbfError(). The state is engine-wide
// and single-threaded: read it right after the operation it concerns.
//
// Messages of the engine that are not errors ("Lock failed [Post]", corrected
// field definitions) go to a message handler: ShowMsg by default (a Qt box
// once the program installed its boxes), the log in services and batch runs.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// Every exception the engine raises.
class EVazidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Code of the most recent failure; 0 when the last operation succeeded.
std::uint16_t DbfError();
// "Error # <code> (<text>)" CR LF <detail> of the last recorded error, and
// takes it: a second call gives an empty text. Empty when none is recorded.
std::string DbfErrorText();
// Switch the exceptions off or on for all tables; both return the old value.
bool DbfExceptionsOff();
bool DbfExceptionsOn();

// The text of a code as the table gives it ("File not found"); "" for 0.
std::string DbfCodeText(std::uint16_t code);
// "Error # " + code + " (" + DbfCodeText(code) + ")"; "" for 0.
std::string DbfErrorCodeText(std::uint16_t code);

// The error routine: records the code and the detail and, with the exceptions
// switch on, calls the handler (which raises EVazidError in raise mode).
void DbfSetError(std::uint16_t code, const std::string& detail);
// Sets DbfError() to 0, as the engine's operations do when they start.
void DbfClearError();
// Puts back a code that a later clean-up step reset (nothing is reported).
void DbfRestoreErrorCode(std::uint16_t code);
// The exceptions switch as it is now.
bool DbfExceptionsEnabled();

// Raise mode (on at start): off makes a failure show "Program halted." and end
// the program with the code as exit status. Returns the old value.
bool SetDbfRaiseMode(bool on);
// A callback that replaces raising or ending; empty removes it.
using TDbfErrorCallback = std::function<void(std::uint16_t code, const std::string& detail)>;
void SetDbfErrorCallback(TDbfErrorCallback callback);

// The engine's code for an errno value: 2 not found, 3 path not found, 5
// access denied, 32 sharing violation, 33 lock violation, 100/101 read and
// write failures... and 7 ("Undefined error") for the rest. `writing` picks
// 101 over 100 for an I/O error.
std::uint16_t DbfOsErrorCode(int err, bool writing = false);

// --- Messages ----------------------------------------------------------------

using TDbfMessageHandler = std::function<void(const std::string& text)>;
// Installs the handler of the engine's messages; an empty one restores the
// default, ShowMsg.
void SetDbfMessageHandler(TDbfMessageHandler handler);
// Services and batch runs: the engine's messages become log lines.
void DbfMessagesToLog();
// Messages are shown only while the level is 2 (the start value).
int SetDbfMessageLevel(int level);
// Hands a message (program text) to the handler.
void DbfShowMessage(const std::string& text);

// Restores the start state of the error mechanism (tests).
void ResetDbfErrorStateForTesting();
