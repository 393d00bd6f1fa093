#include "tests/support/RecordingMessageBoxSink.h"

TRecordingMessageBoxSink::TRecordingMessageBoxSink() { SetMessageBoxSink(this); }

TRecordingMessageBoxSink::~TRecordingMessageBoxSink() { SetMessageBoxSink(nullptr); }

int TRecordingMessageBoxSink::Show(const TMessageBoxRequest& request) {
    Boxes.push_back(request);
    if (answers_.empty()) return FirstButtonAnswer(request);
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<std::string> TRecordingMessageBoxSink::Texts() const {
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& r : Boxes)
        texts.push_back(r.Text);
    return texts;
}
