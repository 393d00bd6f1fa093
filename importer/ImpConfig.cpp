#include "importer/ImpConfig.h"

#include "platform/ModulePath.h"

#include <QtGlobal>

const TImpExpFormat* TConfigModel::Row() const {
    if (!Formats || Selected < 0 || Selected >= static_cast<int>(Formats->size())) return nullptr;
    return &(*Formats)[static_cast<std::size_t>(Selected)];
}

TConfigModel MakeConfigModel(int mode, const TImporterSettings& s) {
    TConfigModel m;
    m.Mode = mode;
    if (mode == cmImport) {
        m.Caption = QT_TRANSLATE_NOOP("TfmConfig", "Конфигуриране на импортния файл");
        m.GroupCaption = QT_TRANSLATE_NOOP("TfmConfig", " Формат на импортния файл ");
        m.FileName = s.ImportFile;
        m.Encoding = s.ImportEncoding;
        m.Formats = &ItemImportFormats();
        m.Selected = IndexOfImportFormat(s.ImportFormat);
    } else {
        m.Caption = QT_TRANSLATE_NOOP("TfmConfig", "Конфигуриране на експортния файл");
        m.GroupCaption = QT_TRANSLATE_NOOP("TfmConfig", " Формат на експортния файл ");
        m.FileName = s.ExportFile;
        m.Encoding = s.ExportEncoding;
        m.Formats = &ItemExportFormats();
        m.Selected = IndexOfExportFormat(s.ExportFormat);
    }
    return m;
}

std::string FileNameForFormat(const std::string& fileName, const TImpExpFormat& row) {
    if (fileName.empty()) return fileName;
    return ChangeFileExt(fileName, std::string(".") + row.Extension);
}

std::string BrowseFilter(const TImpExpFormat* row) {
    const std::string all = "All files (*.*)|*.*";
    return row ? FormatFilter(*row) + "|" + all : all;
}

void AcceptConfig(const TConfigModel& m, TImporterSettings& s) {
    const TImpExpFormat* row = m.Row();
    if (m.Mode == cmImport) {
        s.ImportFile = m.FileName;
        s.ImportEncoding = m.Encoding;
        if (row) s.ImportFormat = row->Id;
    } else {
        s.ExportFile = m.FileName;
        s.ExportEncoding = m.Encoding;
        if (row) s.ExportFormat = row->Id;
    }
}
