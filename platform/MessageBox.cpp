#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace {
std::atomic<TMessageBoxSink*> g_sink{nullptr};
thread_local int t_refusing = 0;
} // namespace

TRefuseMessageBoxes::TRefuseMessageBoxes() {
    ++t_refusing;
}
TRefuseMessageBoxes::~TRefuseMessageBoxes() {
    --t_refusing;
}

void SetMessageBoxSink(TMessageBoxSink* sink) { g_sink.store(sink); }

int FirstButtonAnswer(unsigned flags) {
    TMessageBoxRequest request;
    request.Flags = flags;
    return FirstButtonAnswer(request);
}

std::vector<int> ButtonAnswers(const TMessageBoxRequest& request) {
    if (request.Buttons != 0) {
        std::vector<int> answers;
        for (int answer : {IDYES, IDNO, IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE})
            if (request.Buttons & (1u << answer)) answers.push_back(answer);
        return answers;
    }
    switch (request.Flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int FirstButtonAnswer(const TMessageBoxRequest& request) { return ButtonAnswers(request).front(); }

int ShowMessageBox(const TMessageBoxRequest& request) {
    if (t_refusing > 0)
        throw std::logic_error("a message box inside a wait for the server: " + request.Text);
    if (TMessageBoxSink* sink = g_sink.load()) return sink->Show(request);
    std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
    return FirstButtonAnswer(request);
}
