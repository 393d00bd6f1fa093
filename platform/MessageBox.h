// Message boxes in place of the Windows MessageBox call. Programs install a
// sink that shows a real box (common/ui); tests install a recording sink, so
// that no test ever blocks on a box. Without a sink the text goes to stderr and
// the box answers with its first button.
#pragma once

#include <string>
#include <vector>

// Flags and answers with the values of the Windows API, as the programs use them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// A set of buttons, for the boxes whose buttons no MB_* type names (Abort and
// Ignore): one bit per answer. The buttons show in the order Yes, No, OK,
// Cancel, Abort, Retry, Ignore.
enum : unsigned {
    MBB_OK = 1u << IDOK,
    MBB_CANCEL = 1u << IDCANCEL,
    MBB_ABORT = 1u << IDABORT,
    MBB_RETRY = 1u << IDRETRY,
    MBB_IGNORE = 1u << IDIGNORE,
    MBB_YES = 1u << IDYES,
    MBB_NO = 1u << IDNO,
};

struct TMessageBoxRequest {
    void* Owner = nullptr; // the owner window (a QWidget*), may be null
    std::string Text;      // UTF-8
    std::string Caption;   // UTF-8
    unsigned Flags = MB_OK;
    unsigned Buttons = 0;  // MBB_* set; when not 0 it names the buttons in place of Flags' type
};

class TMessageBoxSink {
public:
    virtual ~TMessageBoxSink() = default;
    virtual int Show(const TMessageBoxRequest& request) = 0;
};

// The sink stays owned by the caller; nullptr removes it.
void SetMessageBoxSink(TMessageBoxSink* sink);

// Shows the box through the installed sink and returns its answer.
// std::logic_error while a TRefuseMessageBoxes lives on the calling thread.
int ShowMessageBox(const TMessageBoxRequest& request);

// While the thread waits for the server its user's input is dropped: a box
// opened then could never be answered, and is a fault of the program.
class TRefuseMessageBoxes {
public:
    TRefuseMessageBoxes();
    ~TRefuseMessageBoxes();
    TRefuseMessageBoxes(const TRefuseMessageBoxes&) = delete;
    TRefuseMessageBoxes& operator=(const TRefuseMessageBoxes&) = delete;
};

// The answer of a box's first button (IDOK, IDABORT, IDYES or IDRETRY).
int FirstButtonAnswer(unsigned flags);
int FirstButtonAnswer(const TMessageBoxRequest& request);

// The answers of a request's buttons in the order they show.
std::vector<int> ButtonAnswers(const TMessageBoxRequest& request);
