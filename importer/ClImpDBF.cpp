#include "importer/ClImpDBF.h"

#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"
#include "importer/MikCodePage.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

const TDbfItemFieldNames TImpExpDBF::kFieldNames = {"PluCod", "BarCod", "PluName", "Cena",    "Dpt",
                                                    "Grp",    "Vat",    "FreePrc", "CialoQty"};
const TDbfItemFieldNames TImpExpDBF2::kFieldNames = {
    "PluCod", "PluBar", "PluIme", "Cena", "Dpt", "Grp", "Vat", "FreePrc", "CialoQty"};
const TDbfItemFieldNames TImpExpPelorin::kFieldNames = {
    "Plu_Cod", "Plu_Bar", "Plu_Ime", "Plu_Cen", "Plu_Stn", "Plu_Grp", "Plu_VAT", "Plu_Edp", ""};

namespace {

// Closes the table when the reading or writing ends, however it ends.
struct TCloseTable {
    TTzDbf& table;
    ~TCloseTable() {
        try {
            table.Close();
        } catch (...) {
        }
    }
};

std::string DbfFailure() {
    return "DBF Error: " + DbfErrorText();
}

} // namespace

TItemDbfImportExport::TItemDbfImportExport(TIBDatabase& database, const TDbfItemFieldNames& names)
    : TItemsImportExport(database), names_(names), table_(std::make_unique<TTzDbf>()) {
    table_->SetExclusive(true);
    table_->SetTableLanguage(tlAnsi);
    table_->SetCreateIfNotFound(true);
}

TItemDbfImportExport::~TItemDbfImportExport() = default;

std::vector<std::string> TItemDbfImportExport::Layout() const {
    const std::pair<const char*, const char*> slots[] = {
        {names_.Code, ",C,18,0"},  {names_.BarCode, ",C,13,0"},  {names_.Name, ",C,22,0"},
        {names_.Price, ",N,13,2"}, {names_.Dpt, ",N,1,0"},       {names_.Grp, ",N,2,0"},
        {names_.Vat, ",N,1,0"},    {names_.FreePrice, ",N,1,0"}, {names_.CialoQty, ",N,1,0"},
    };
    std::vector<std::string> layout;
    for (const auto& [name, definition] : slots)
        if (*name) layout.push_back(std::string(name) + definition);
    return layout;
}

void TItemDbfImportExport::OpenTable(const std::string& fileName, bool create) {
    TTzDbf& t = *table_;
    t.Close();
    t.SetDbfFileName(fileName);
    t.SetCreateIfNotFound(create);
    t.SetReadOnly(!create);
    DbfExceptionsOff();
    try {
        t.Open();
    } catch (...) {
        DbfExceptionsOn();
        throw;
    }
    DbfExceptionsOn();
    if (DbfError() != 0) throw EImportError(DbfFailure());
}

void TItemDbfImportExport::LoadFile() {
    // An import file is never created: a missing one fails the open.
    OpenTable(ImportFileName, false);
    TTzDbf& t = *table_;
    TCloseTable closing{t};
    TDbfField &code = t.FieldByName(names_.Code), &barcode = t.FieldByName(names_.BarCode),
              &name = t.FieldByName(names_.Name), &price = t.FieldByName(names_.Price),
              &dpt = t.FieldByName(names_.Dpt), &grp = t.FieldByName(names_.Grp),
              &vat = t.FieldByName(names_.Vat), &freePrice = t.FieldByName(names_.FreePrice);
    TDbfField* cialoQty = *names_.CialoQty ? t.FindField(names_.CialoQty) : nullptr;
    for (t.First(); !t.Eof(); t.Next()) {
        if (DbfDeleted(t)) continue;
        TItemFields f;
        f.Code = DbfTrimRight(code.AsString());
        f.BarCode = DbfTrimRight(barcode.AsString()).substr(0, 13);
        std::string text = DbfTrimRight(name.AsString()).substr(0, 101);
        if (ImportEncoding == encDos) text = DosToWin(text);
        // The text export separates its fields with ";".
        std::replace(text.begin(), text.end(), ';', ':');
        f.Name = text;
        f.Price = price.AsCurrency();
        f.Stn = dpt.AsInteger();
        f.Grp = grp.AsInteger();
        f.Vat = vat.AsInteger();
        f.FreePrice = freePrice.AsInteger();
        f.CialoQty = 0;
        if (cialoQty) {
            try {
                f.CialoQty = cialoQty->AsInteger();
            } catch (const std::exception&) {
                // an unreadable whole-quantity flag means no
            }
        }
        AddCheckedItem(f, "RecNo #" + std::to_string(t.RecNo()));
    }
}

void TItemDbfImportExport::SaveFile(TIBSQL& statement) {
    TTzDbf& t = *table_;
    t.Close();
    t.DbfFields() = Layout();
    // The file the engine opens is the one to replace: a name without an
    // extension gets ".DBF" there.
    t.SetDbfFileName(ExportFileName);
    const std::string file = t.DbfFileName();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        throw EImportError("Cannot delete \"" + Utf8ToWin1251(file) + "\". " + std::strerror(err));
    }
    OpenTable(file, true);
    {
        TCloseTable closing{t};
        statement.SetSQL("SELECT * FROM Nomen ORDER BY PluCod");
        statement.ExecQuery();
        const std::size_t plu = ColumnIndex(statement, "PLUCOD"),
                          bar = ColumnIndex(statement, "BARCOD"),
                          ime = ColumnIndex(statement, "IME"),
                          cena = ColumnIndex(statement, "CENA"),
                          stn = ColumnIndex(statement, "STN"), grp = ColumnIndex(statement, "GRP"),
                          vat = ColumnIndex(statement, "VAT"),
                          free = ColumnIndex(statement, "ARTGRUPA"),
                          cialo = ColumnIndex(statement, "CIALOQTY");
        TDbfField &fCode = t.FieldByName(names_.Code), &fBar = t.FieldByName(names_.BarCode),
                  &fName = t.FieldByName(names_.Name), &fPrice = t.FieldByName(names_.Price),
                  &fDpt = t.FieldByName(names_.Dpt), &fGrp = t.FieldByName(names_.Grp),
                  &fVat = t.FieldByName(names_.Vat), &fFree = t.FieldByName(names_.FreePrice);
        TDbfField* fCialo = *names_.CialoQty ? &t.FieldByName(names_.CialoQty) : nullptr;
        for (; !statement.Eof(); statement.Next()) {
            auto field = [&statement](std::size_t i) -> const TIBValue& {
                return statement.Fields(i);
            };
            t.Append();
            fCode.SetAsString(field(plu).AsString());
            fBar.SetAsString(field(bar).AsString());
            std::string name = field(ime).AsString();
            if (ExportEncoding == encDos) name = WinToDos(name);
            fName.SetAsString(name);
            fPrice.SetAsCurrency(field(cena).AsCurrency());
            fDpt.SetAsInteger(field(stn).AsInt64());
            fGrp.SetAsInteger(field(grp).AsInt64());
            fVat.SetAsInteger(field(vat).AsInt64());
            fFree.SetAsInteger(field(free).AsString() != "N" ? 1 : 0);
            if (fCialo) fCialo->SetAsInteger(field(cialo).AsString() != "N" ? 1 : 0);
            if (!t.Post()) throw EImportError(DbfFailure());
        }
        statement.Close();
        // The table is complete only once its header holds the record count:
        // a failed close fails the export.
        t.Close();
    }
}

void TImpExpPelorin::SaveFile(TIBSQL&) {
    throw EImportError("This class (TImpExpPelorin) don't support export !");
}
