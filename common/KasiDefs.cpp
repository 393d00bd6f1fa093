#include "common/KasiDefs.h"

#include "platform/CodePage.h"

#include <array>

namespace {

const std::array<TModelKasa, kModelCount>& KasiModels() {
    static const std::array<TModelKasa, kModelCount> models = {{
        {"MP-500T-02", 20},
        {"MP-500T", 11},
        {"MP-500", 2},
        {Ansi("ЕЛКА 752-03"), 19},
        {Ansi("ЕЛКА 752-02"), 10},
        {Ansi("ЕЛКА 752-01"), 6},
        {"SAMSUNG 250F", 1},
        {"PDA - PALM OS", 21},
        {"MP-500T-A", 22},
        {"MP-55M", 20},
    }};
    return models;
}

} // namespace

const TModelKasa* KasiModel(int model) {
    if (model < 1 || model > kModelCount) return nullptr;
    return &KasiModels()[static_cast<std::size_t>(model - 1)];
}

std::string GetModelName(int model) {
    if (model == 0) return {};
    if (const TModelKasa* m = KasiModel(model)) return m->Name;
    return "Model: " + std::to_string(model);
}

int ModelKind(int model) {
    const TModelKasa* m = KasiModel(model);
    return m ? m->Kind : 0;
}
