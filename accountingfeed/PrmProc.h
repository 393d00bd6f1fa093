// accountingfeed's command-line switches, a smaller table than the shared
// one: only the first ten arguments count, each as a name of at most ten
// characters and a value of at most thirty (longer ones are cut), split as
// the shared parser splits them ("-" or "/" dropped, the name upper-cased up
// to the first ":"). The program asks for DOANDCLOSE and STOPPED.
#pragma once

#include "common/PrmProc.h"

#include <string>
#include <vector>

class TSwitchList {
public:
    static constexpr std::size_t kMaxSwitches = 10;
    static constexpr std::size_t kNameLength = 10;
    static constexpr std::size_t kValueLength = 30;

    // The arguments after the program name, UTF-8 as the system passes them.
    void Read(const std::vector<std::string>& utf8Args);
    void ReadCommandLine(int argc, const char* const* argv);

    // One of the switches is called `name` (compared upper-cased).
    bool IsSwitch(const std::string& name) const;
    const std::vector<TParamRec>& Items() const { return items_; }

private:
    std::vector<TParamRec> items_;
};

// The program's switches, read once at start.
TSwitchList& FeedSwitches();
bool IsSwitch(const std::string& name);
