// Lines and fields of the item and barcode text files. A line ends at CR LF,
// at LF or at a lone CR, and the first empty line ends the file: what follows
// it is not read. Fields are separated by ";".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TTextLineReader {
public:
    // Only the first kLineLength characters of a line are used.
    static constexpr std::size_t kLineLength = 255;

    // The reader keeps a view of the data: it must outlive the reader.
    explicit TTextLineReader(std::string_view data) : data_(data) {}

    // The next line without its end, cut to kLineLength characters; false at
    // the end of the data and at the first empty line.
    bool ReadTextLine(std::string& line);
    // The number of the line last read, counting from 1.
    int LineNo() const { return lineNo_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    int lineNo_ = 0;
    bool ended_ = false;
};

// Field n (from 1) of a line: the text before its n-th ";", where a line that
// does not end with ";" gets one; empty when the line has fewer fields.
std::string LineField(const std::string& line, int n);
