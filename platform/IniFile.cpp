#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr std::size_t npos = std::string::npos;

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// The section name of a header line "[name]", or false.
bool HeaderName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    std::size_t close = t.find(']');
    if (close == npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Key and raw value of a "key=value" line, or false for comments and others.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    std::size_t eq = t.find('=');
    if (eq == npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) { Reload(); }

void TIniFile::Reload() {
    lines_.clear();
    eol_ = "\n";
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::size_t first = text.find('\n');
    if (first != npos && first > 0 && text[first - 1] == '\r') eol_ = "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == npos ? npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        if (nl == npos) break;
        start = nl + 1;
    }
}

std::size_t TIniFile::FindSection(const std::string& section) const {
    std::string name;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (HeaderName(lines_[i], name) && SameName(name, section)) return i;
    return npos;
}

std::size_t TIniFile::SectionEnd(std::size_t header) const {
    std::string name;
    for (std::size_t i = header + 1; i < lines_.size(); ++i)
        if (HeaderName(lines_[i], name)) return i;
    return lines_.size();
}

std::size_t TIniFile::FindKey(std::size_t header, const std::string& key) const {
    std::string k, v;
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (KeyValue(lines_[i], k, v) && SameName(k, key)) return i;
    return npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    std::size_t header = FindSection(section);
    if (header == npos) return def;
    std::size_t line = FindKey(header, key);
    if (line == npos) return def;
    std::string k, v;
    KeyValue(lines_[line], k, v);
    return Unquote(v);
}

long long TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                long long def) const {
    std::string v = ReadString(section, key, "");
    if (v.empty()) return def;
    bool negative = v[0] == '-';
    std::string_view digits(v);
    if (negative || v[0] == '+') digits.remove_prefix(1);
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // Read without a sign of its own, so that "--5" or "0x-5" is no number,
    // and the magnitude checked against the range before the sign is applied.
    auto isDigit = [base](char c) {
        return (c >= '0' && c <= '9') || (base == 16 && std::isxdigit(static_cast<unsigned char>(c)));
    };
    if (digits.empty() || !isDigit(digits[0])) return def;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return def;
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > kMax + 1) return def;
        return magnitude == kMax + 1 ? std::numeric_limits<long long>::min()
                                     : -static_cast<long long>(magnitude);
    }
    return magnitude > kMax ? def : static_cast<long long>(magnitude);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) != npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::size_t header = FindSection(section);
    return header != npos && FindKey(header, key) != npos;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    std::size_t header = FindSection(section);
    if (header == npos) return keys;
    std::string k, v;
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
        if (KeyValue(lines_[i], k, v)) keys.push_back(k);
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& line : lines_)
        if (HeaderName(line, name)) names.push_back(name);
    return names;
}

int TIniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    std::string line = key + "=" + value;
    std::size_t header = FindSection(section);
    if (header == npos) {
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
        return Save();
    }
    std::size_t existing = FindKey(header, key);
    if (existing != npos) {
        std::string oldKey, oldValue;
        KeyValue(lines_[existing], oldKey, oldValue);
        lines_[existing] = oldKey + "=" + value; // the key keeps its spelling
        return Save();
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    std::size_t at = SectionEnd(header);
    while (at > header + 1 && Trim(lines_[at - 1]).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
    return Save();
}

int TIniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
    return WriteString(section, key, std::to_string(value));
}

int TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

int TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::size_t header = FindSection(section);
    if (header == npos) return 0;
    std::size_t line = FindKey(header, key);
    if (line == npos) return 0;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
    return Save();
}

int TIniFile::EraseSection(const std::string& section) {
    std::size_t header = FindSection(section);
    if (header == npos) return 0;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    return Save();
}

int TIniFile::Save() const {
    std::string text;
    for (const std::string& line : lines_) text += line + eol_;
    struct stat st;
    mode_t mode = stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return WriteFileAtomically(path_, text, mode);
}
