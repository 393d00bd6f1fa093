// Command-line switches: each argument may start with "-" or "/" (dropped),
// its name runs up to the first ":" and is upper-cased, the rest is its value.
// The program body fills the global ParamList once at start.
#pragma once

#include <string>
#include <vector>

struct TParamRec {
    std::string Name;  // upper case, Windows-1251
    std::string Value; // as given, Windows-1251
};

class TParamList {
public:
    // Arguments 1..argc-1 (UTF-8, as the system passes them).
    void ReadCommandLine(int argc, const char* const* argv);
    void ReadArguments(const std::vector<std::string>& utf8Args);
    void AddParam(const std::string& name, const std::string& value);
    void DeleteParam(std::size_t index);
    const TParamRec& GetParamRec(std::size_t index) const { return items_.at(index); }
    std::size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }

    // The first switch of that name (compared upper-cased).
    bool Find(const std::string& name, std::string& value) const;

    static TParamRec ParseArgument(const std::string& ansiArg);

private:
    std::vector<TParamRec> items_;
};

extern TParamList ParamList;

// Looks the name up in ParamList; value is left unchanged when absent.
bool GetParam(const std::string& name, std::string& value);
