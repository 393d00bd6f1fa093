#include "importer/ClImpBarText.h"

#include "importer/ClImpText.h"
#include "importer/TextLines.h"
#include "platform/NumText.h"

void TImpExpBarCodesText::LoadFile() {
    const std::string data = ReadImportFile(ImportFileName);
    TTextLineReader reader(data);
    std::string line;
    while (reader.ReadTextLine(line)) {
        AddCheckedBarcode(TrimText(LineField(line, 1)),
                          StrToInt64Def(TrimText(LineField(line, 2)), 0),
                          TrimText(LineField(line, 3)), reader.LineNo());
    }
}

void TImpExpBarCodesText::SaveFile(TIBSQL& statement) {
    statement.SetSQL("SELECT * FROM NomenBarCodes ORDER BY Plu,BarNo");
    statement.ExecQuery();
    const std::size_t plu = ColumnIndex(statement, "PLU"), barNo = ColumnIndex(statement, "BARNO"),
                      barCode = ColumnIndex(statement, "BARCODE");
    std::string out;
    for (; !statement.Eof(); statement.Next()) {
        out += statement.Fields(plu).AsString() + ';';
        out += statement.Fields(barNo).AsString() + ';';
        out += statement.Fields(barCode).AsString() + ";\r\n";
    }
    WriteExportFile(ExportFileName, out);
}
