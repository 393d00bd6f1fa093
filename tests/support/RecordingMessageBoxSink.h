// A message box sink for tests: records every box and answers at once with
// the answer set in advance (the first button when none is set).
#pragma once

#include "platform/MessageBox.h"

#include <deque>
#include <string>
#include <vector>

class TRecordingMessageBoxSink : public TMessageBoxSink {
public:
    TRecordingMessageBoxSink(); // installs itself
    ~TRecordingMessageBoxSink() override; // uninstalls itself

    int Show(const TMessageBoxRequest& request) override;
    void QueueAnswer(int answer) { answers_.push_back(answer); }

    std::vector<TMessageBoxRequest> Boxes;
    // The texts of the boxes shown so far, in order.
    std::vector<std::string> Texts() const;

private:
    std::deque<int> answers_;
};
