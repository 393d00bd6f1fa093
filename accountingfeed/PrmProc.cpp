#include "accountingfeed/PrmProc.h"

#include "platform/CodePage.h"

void TSwitchList::Read(const std::vector<std::string>& utf8Args) {
    items_.clear();
    for (std::size_t i = 0; i < utf8Args.size() && i < kMaxSwitches; ++i) {
        TParamRec rec = TParamList::ParseArgument(Utf8ToWin1251(utf8Args[i]));
        if (rec.Name.size() > kNameLength) rec.Name.resize(kNameLength);
        if (rec.Value.size() > kValueLength) rec.Value.resize(kValueLength);
        items_.push_back(std::move(rec));
    }
}

void TSwitchList::ReadCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    Read(args);
}

bool TSwitchList::IsSwitch(const std::string& name) const {
    const std::string key = AnsiUpperCase(name);
    for (const TParamRec& rec : items_)
        if (rec.Name == key) return true;
    return false;
}

TSwitchList& FeedSwitches() {
    static TSwitchList switches;
    return switches;
}

bool IsSwitch(const std::string& name) {
    return FeedSwitches().IsSwitch(name);
}
