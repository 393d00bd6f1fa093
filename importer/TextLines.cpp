#include "importer/TextLines.h"

#include "common/MerovoMsg.h"

#include <algorithm>

bool TTextLineReader::ReadTextLine(std::string& line) {
    line.clear();
    if (ended_ || pos_ >= data_.size()) {
        ended_ = true;
        return false;
    }
    std::size_t end = data_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) end = data_.size();
    line.assign(data_.substr(pos_, std::min(end - pos_, kLineLength)));
    pos_ = end;
    if (pos_ < data_.size()) {
        // CR LF is one line end.
        if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
    }
    ++lineNo_;
    if (line.empty()) {
        ended_ = true;
        return false;
    }
    return true;
}

std::string LineField(const std::string& line, int n) {
    if (!line.empty() && line.back() == ';') return GetField(line, n);
    return GetField(line + ';', n);
}
