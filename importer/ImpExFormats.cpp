#include "importer/ImpExFormats.h"

#include "importer/ClImpBarText.h"
#include "importer/ClImpDBF.h"
#include "importer/ClImpText.h"
#include "platform/CodePage.h"

#include <QtGlobal>

namespace {

template <typename T> std::unique_ptr<TImportExport> Make(TIBDatabase& database) {
    return std::make_unique<T>(database);
}

int IndexOf(const std::vector<TImpExpFormat>& formats, const std::string& id) {
    const std::string wanted = AnsiUpperCase(id);
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (AnsiUpperCase(formats[i].Id) == wanted) return static_cast<int>(i);
    return -1;
}

} // namespace

const std::vector<TImpExpFormat>& ItemImportFormats() {
    static const std::vector<TImpExpFormat> formats = {
        {"FmtTEXT", QT_TRANSLATE_NOOP("ImpExFormats", "Импорт на артикули от текстов файл"), "TXT",
         Make<TImpExpText>},
        {"FmtDBF", QT_TRANSLATE_NOOP("ImpExFormats", "Импорт на артикули от DBF (dbase) файл"),
         "DBF", Make<TImpExpDBF>},
        {"FmtDBF2",
         QT_TRANSLATE_NOOP("ImpExFormats",
                           "Импорт на артикули от DBF (dbase) файл (PluIme, PluBar)"),
         "DBF", Make<TImpExpDBF2>},
        {"FmtPelorin", QT_TRANSLATE_NOOP("ImpExFormats", "Импорт на артикули от Pelorin"), "DBF",
         Make<TImpExpPelorin>},
        {"FmtBarText", QT_TRANSLATE_NOOP("ImpExFormats", "Импорт на баркодове от текстов файл"),
         "TXT", Make<TImpExpBarCodesText>},
    };
    return formats;
}

const std::vector<TImpExpFormat>& ItemExportFormats() {
    static const std::vector<TImpExpFormat> formats = {
        {"FmtTEXT", QT_TRANSLATE_NOOP("ImpExFormats", "Експорт на артикули в текстов файл"), "TXT",
         Make<TImpExpText>},
        {"FmtDBF", QT_TRANSLATE_NOOP("ImpExFormats", "Експорт на артикули в DBF (dbase) файл"),
         "DBF", Make<TImpExpDBF>},
        {"FmtDBF2",
         QT_TRANSLATE_NOOP("ImpExFormats",
                           "Експорт на артикули в DBF (dbase) файл (PluIme, PluBar)"),
         "DBF", Make<TImpExpDBF2>},
        {"FmtBarText", QT_TRANSLATE_NOOP("ImpExFormats", "Експорт на баркодове в текстов файл"),
         "TXT", Make<TImpExpBarCodesText>},
    };
    return formats;
}

int IndexOfImportFormat(const std::string& id) {
    return IndexOf(ItemImportFormats(), id);
}

int IndexOfExportFormat(const std::string& id) {
    return IndexOf(ItemExportFormats(), id);
}

std::string FormatFilter(const TImpExpFormat& format) {
    return std::string(format.Extension) == "DBF" ? "dBase files (*.dbf)|*.dbf"
                                                  : "Text files (*.txt)|*.txt";
}
