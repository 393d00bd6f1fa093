#include "importer/ClImpText.h"

#include "common/MerovoMsg.h"
#include "dbf/DbfUtil.h"
#include "importer/MikCodePage.h"
#include "importer/TextLines.h"
#include "platform/NumText.h"

std::string TrimText(const std::string& text) {
    return DbfAllTrim(text);
}

std::string PlainNumberText(const TIBValue& value) {
    if (value.IsNull()) return {};
    std::string text = value.AsCurrency().ToString(4);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

void TImpExpText::LoadFile() {
    const std::string data = ReadImportFile(ImportFileName);
    TTextLineReader reader(data);
    std::string line;
    while (reader.ReadTextLine(line)) {
        TItemFields f;
        f.Code = TrimText(LineField(line, 2));
        f.BarCode = TrimText(LineField(line, 3));
        std::string name = TrimText(LineField(line, 4));
        if (ImportEncoding == encDos) name = DosToWin(name);
        f.Name = name.substr(0, 101);
        const std::string price = TrimText(LineField(line, 5));
        // A price that cannot be read fails the price rule.
        f.Price = price.empty() ? Currency() : StrToCurrLoc(price, '.', Currency::FromUnits(-1));
        f.Stn = StrToInt64Def(TrimText(LineField(line, 6)), 1);
        f.Grp = StrToInt64Def(TrimText(LineField(line, 7)), 1);
        f.Vat = StrToInt64Def(TrimText(LineField(line, 8)), 2);
        f.FreePrice = StrToInt64Def(TrimText(LineField(line, 9)), 0);
        f.CialoQty = StrToInt64Def(TrimText(LineField(line, 10)), 0);
        AddCheckedItem(f, "Line #" + std::to_string(reader.LineNo()));
    }
}

void TImpExpText::SaveFile(TIBSQL& statement) {
    statement.SetSQL("SELECT * FROM Nomen ORDER BY PluCod");
    statement.ExecQuery();
    const std::size_t plu = ColumnIndex(statement, "PLUCOD"),
                      bar = ColumnIndex(statement, "BARCOD"), ime = ColumnIndex(statement, "IME"),
                      cena = ColumnIndex(statement, "CENA"), stn = ColumnIndex(statement, "STN"),
                      grp = ColumnIndex(statement, "GRP"), vat = ColumnIndex(statement, "VAT"),
                      free = ColumnIndex(statement, "ARTGRUPA"),
                      cialo = ColumnIndex(statement, "CIALOQTY");
    std::string out;
    for (; !statement.Eof(); statement.Next()) {
        auto field = [&statement](std::size_t i) -> const TIBValue& { return statement.Fields(i); };
        std::string name = field(ime).AsString();
        if (ExportEncoding == encDos) name = WinToDos(name);
        out += ';';
        out += field(plu).AsString() + ';';
        out += field(bar).AsString() + ';';
        out += name + ';';
        out += PlainNumberText(field(cena)) + ';';
        out += field(stn).AsString() + ';';
        out += field(grp).AsString() + ';';
        out += field(vat).AsString() + ';';
        out += field(free).AsString() == "N" ? "0;" : "1;";
        out += field(cialo).AsString() == "N" ? "0;" : "1;";
        out += "\r\n";
    }
    WriteExportFile(ExportFileName, out);
}
