#include "common/PrmProc.h"

#include "platform/CodePage.h"

TParamList ParamList;

TParamRec TParamList::ParseArgument(const std::string& ansiArg) {
    std::string rest = ansiArg;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '/')) rest.erase(0, 1);
    TParamRec rec;
    std::size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        rec.Name = AnsiUpperCase(rest);
    } else {
        rec.Name = AnsiUpperCase(rest.substr(0, colon));
        rec.Value = rest.substr(colon + 1);
    }
    return rec;
}

void TParamList::ReadCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    ReadArguments(args);
}

void TParamList::ReadArguments(const std::vector<std::string>& utf8Args) {
    items_.clear();
    for (const std::string& arg : utf8Args) items_.push_back(ParseArgument(Utf8ToWin1251(arg)));
}

void TParamList::AddParam(const std::string& name, const std::string& value) {
    items_.push_back({name, value});
}

void TParamList::DeleteParam(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TParamList::Find(const std::string& name, std::string& value) const {
    std::string key = AnsiUpperCase(name);
    for (const TParamRec& rec : items_) {
        if (rec.Name == key) {
            value = rec.Value;
            return true;
        }
    }
    return false;
}

bool GetParam(const std::string& name, std::string& value) { return ParamList.Find(name, value); }
