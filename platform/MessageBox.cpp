#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<TMessageBoxSink*> g_sink{nullptr};
}

void SetMessageBoxSink(TMessageBoxSink* sink) { g_sink.store(sink); }

int FirstButtonAnswer(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

int ShowMessageBox(const TMessageBoxRequest& request) {
    if (TMessageBoxSink* sink = g_sink.load()) return sink->Show(request);
    std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), request.Text.c_str());
    return FirstButtonAnswer(request.Flags);
}
