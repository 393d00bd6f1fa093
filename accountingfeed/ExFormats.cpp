#include "accountingfeed/ExFormats.h"

#include "accountingfeed/ClExpNadbOtst.h"
#include "accountingfeed/ClExpObobsten.h"
#include "accountingfeed/ClExpOrders.h"
#include "accountingfeed/ClExpPodroben.h"
#include "accountingfeed/ClExpSuperObob.h"
#include "platform/CodePage.h"

#include <cstring>

namespace {

template <class T> std::unique_ptr<TExport> Make(TIBDatabase& database, std::uint16_t ecrMask) {
    return std::make_unique<T>(database, ecrMask);
}

} // namespace

bool TSalesExportFormat::Dbf() const {
    return std::strcmp(Ext, "DBF") == 0;
}

std::string TSalesExportFormat::NameText() const {
    return Ansi(Name);
}

std::string TSalesExportFormat::Filter() const {
    return Dbf() ? "dBase files (*.dbf)|*.dbf" : "Text files (*.txt)|*.txt";
}

std::unique_ptr<TExportTarget> TSalesExportFormat::MakeTarget() const {
    if (Dbf()) return std::make_unique<TDbfTarget>(Kind().Layout());
    return std::make_unique<TTextTarget>(Kind().Layout());
}

const std::vector<TSalesExportFormat>& SalesExportFormats() {
    static const std::vector<TSalesExportFormat> formats = {
        {"FmtFullTXT", "Подробен експорт - текстов формат", "TXT", &TExpPodroben::Kind,
         &Make<TExpPodrobenTXT>},
        {"FmtFullDBF", "Подробен експорт - DBF формат", "DBF", &TExpPodroben::Kind,
         &Make<TExpPodrobenDBF>},
        {"FmtSummarizedTXT", "Обобщен експорт - текстов формат", "TXT", &TExpObobsten::Kind,
         &Make<TExpObobstenTXT>},
        {"FmtSummarizedDBF", "Обобщен експорт - DBF формат", "DBF", &TExpObobsten::Kind,
         &Make<TExpObobstenDBF>},
        {"FmtSuperSummarizedTXT", "Супер обобщен експорт - текстов формат", "TXT",
         &TExpSuperObob::Kind, &Make<TExpSuperObobTXT>},
        {"FmtSuperSummarizedDBF", "Супер обобщен експорт - DBF формат", "DBF", &TExpSuperObob::Kind,
         &Make<TExpSuperObobDBF>},
        {"FmtFullDicsTXT", "Подробен експорт с отстъпки по артикул - текстов формат", "TXT",
         &TExpPodrobenNadbOtst::Kind, &Make<TExpPodrobenNadbOtstTXT>},
        {"FmtFullDicsDBF", "Подробен експорт с отстъпки по артикул - DBF формат", "DBF",
         &TExpPodrobenNadbOtst::Kind, &Make<TExpPodrobenNadbOtstDBF>},
        {"FmtOrdersTXT", "Експорт на поръчки - TXT формат", "TXT", &TExpOrders::Kind,
         &Make<TExpOrdersTXT>},
        {"FmtOrdersDBF", "Експорт на поръчки - DBF формат", "DBF", &TExpOrders::Kind,
         &Make<TExpOrdersDBF>},
    };
    return formats;
}

int IndexOfFormat(const std::string& id) {
    const std::string key = AnsiUpperCase(id);
    const auto& formats = SalesExportFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (AnsiUpperCase(formats[i].Id) == key) return static_cast<int>(i);
    return 0;
}
