#include "importer/ClImpBarCodes.h"

#include "importer/ClImpItems.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <algorithm>

namespace {

const char* const kSelectSql = "SELECT * FROM NomenBarCodes ORDER BY Plu,BarNo";
const char* const kUpdateSql =
    "UPDATE NomenBarCodes SET\r\nBarCode=:BarCode\r\nWHERE Plu=:Plu AND BarNo=:BarNo";
// Inserts only for an item that is in Nomen: no row inserted means no item.
const char* const kInsertSql =
    "INSERT INTO NomenBarCodes(Plu,BarNo,BarCode)\r\n"
    "SELECT N.PluCod,CAST(:BarNo AS INTEGER),CAST(:BarCode AS VARCHAR(20)) FROM Nomen N "
    "WHERE N.PluCod=:Plu";
const char* const kDeleteSql = "DELETE FROM NomenBarCodes WHERE Plu=:Plu AND BarNo=:BarNo";
const char* const kDeleteAbovePluSql = "DELETE FROM NomenBarCodes WHERE Plu > :Plu AND BarNo <> 1";
const char* const kDeleteAboveBarNoSql =
    "DELETE FROM NomenBarCodes WHERE Plu = :Plu AND BarNo > :BarNo AND BarNo <> 1";
const char* const kClearAbovePluSql =
    "UPDATE NomenBarCodes SET BarCode = NULL WHERE Plu > :Plu AND BarCode IS NOT NULL";

// Codes of an insert refused for a missing item, and for a key that exists.
constexpr std::int64_t isc_code_foreign_key = 335544466;
constexpr std::int64_t isc_code_foreign_key_target = 335544533;
constexpr std::int64_t isc_code_primary_key = 335544548;
constexpr std::int64_t isc_code_unique_key = 335544665;

std::int32_t Rows(const TIBSQL& q) {
    return static_cast<std::int32_t>(q.RowsAffected());
}

} // namespace

int CompareFieldValue(std::optional<std::int64_t> memory, const TIBValue& table) {
    if (!memory) return table.IsNull() ? 0 : -1;
    if (table.IsNull()) return 1;
    const std::int64_t t = table.AsInt64();
    return *memory < t ? -1 : *memory > t ? 1 : 0;
}

void TBarCodesImportExport::AddBarcode(std::int64_t plu, std::int32_t barNo,
                                       const std::string& barCode) {
    barcodes_.push_back({plu, barNo, barCode.substr(0, 13)});
}

void TBarCodesImportExport::AddCheckedBarcode(const std::string& pluText, std::int64_t barNo,
                                              const std::string& barCode, int lineNo) {
    const std::string prefix = "Line #" + std::to_string(lineNo) + ": ";
    const std::int64_t plu = StrToInt64Def(pluText, 0);
    if (plu < 1 || plu > kMaxItemCode) {
        AddError(prefix + Ansi("Невалиден код"));
        return;
    }
    if (barNo < 1 || barNo > INT32_MAX) {
        AddError(prefix + Ansi("Невалиден номер на баркод"));
        return;
    }
    AddBarcode(plu, static_cast<std::int32_t>(barNo), barCode);
}

void TBarCodesImportExport::DoImport() {
    barcodes_.clear();
    barcodes_.reserve(10000);
    struct TFree {
        std::vector<TBarCodeRec>& barcodes;
        ~TFree() { std::vector<TBarCodeRec>().swap(barcodes); }
    } freeBarcodes{barcodes_};
    ImportSteps([this] { LoadFile(); }, [this] { return barcodes_.size(); },
                [this] { MergeBarcodes(); });
}

void TBarCodesImportExport::DoExport() {
    ExportSteps([this](TIBSQL& statement) { SaveFile(statement); });
}

void TBarCodesImportExport::MergeBarcodes() {
    if (barcodes_.empty()) throw EImportError("MergeBarcodes: no barcodes");
    TIBTransaction& tr = Transaction();
    TIBSQL update(tr), insert(tr), remove(tr), table(tr);
    update.SetSQL(kUpdateSql);
    insert.SetSQL(kInsertSql);
    remove.SetSQL(kDeleteSql);
    TIBValue &updPlu = update.ParamByName("Plu"), &updBarNo = update.ParamByName("BarNo"),
             &updBarCode = update.ParamByName("BarCode");
    TIBValue &insPlu = insert.ParamByName("Plu"), &insBarNo = insert.ParamByName("BarNo"),
             &insBarCode = insert.ParamByName("BarCode");
    TIBValue &delPlu = remove.ParamByName("Plu"), &delBarNo = remove.ParamByName("BarNo");
    table.SetSQL(kSelectSql);
    table.ExecQuery();
    const std::size_t plu = ColumnIndex(table, "PLU"), barNo = ColumnIndex(table, "BARNO"),
                      barCode = ColumnIndex(table, "BARCODE");
    auto field = [&table](std::size_t i) -> const TIBValue& { return table.Fields(i); };

    ReadCount = static_cast<std::int32_t>(barcodes_.size());
    const auto sortStart = TClock::now();
    std::stable_sort(barcodes_.begin(), barcodes_.end(),
                     [](const TBarCodeRec& a, const TBarCodeRec& b) {
                         return a.Plu != b.Plu ? a.Plu < b.Plu : a.BarNo < b.BarNo;
                     });
    SortTime = MsSince(sortStart);
    const auto start = TClock::now();

    auto insertStep = [&](const TBarCodeRec& m) {
        insPlu.SetInt64(m.Plu);
        insBarNo.SetInteger(m.BarNo);
        insBarCode.SetString(m.BarCode);
        try {
            insert.ExecQuery();
            const std::int32_t rows = Rows(insert);
            if (rows == 0)
                AddError(Ansi("Не съществува артикул с код Plu: ") + std::to_string(m.Plu));
            Inserts += rows;
        } catch (const EIBError& e) {
            if (e.HasAnyCode({isc_code_foreign_key, isc_code_foreign_key_target}))
                AddError(Ansi("Не съществува артикул с код Plu: ") + std::to_string(m.Plu));
            else if (e.HasAnyCode({isc_code_primary_key, isc_code_unique_key}))
                AddError(Ansi("Дублиращ се ключ при импорт на баркодове Plu: ") +
                         std::to_string(m.Plu) + " BarNo: " + std::to_string(m.BarNo));
            else
                throw;
        }
    };

    std::size_t i = 0;
    while (i < barcodes_.size() && !table.Eof()) {
        const TBarCodeRec& m = barcodes_[i];
        int order = CompareFieldValue(m.Plu, field(plu));
        if (order == 0) order = CompareFieldValue(m.BarNo, field(barNo));
        if (order == 0) {
            if (field(barCode).AsString() != m.BarCode) {
                updPlu.SetInt64(m.Plu);
                updBarNo.SetInteger(m.BarNo);
                updBarCode.SetString(m.BarCode);
                update.ExecQuery();
                Updates += Rows(update);
            }
            table.Next();
            ++i;
        } else if (order < 0) {
            insertStep(m);
            ++i;
        } else {
            const std::int64_t tPlu = field(plu).AsInt64();
            const std::int64_t tBarNo = field(barNo).AsInt64();
            if (tBarNo == 1) {
                if (!field(barCode).AsString().empty()) {
                    updPlu.SetInt64(tPlu);
                    updBarNo.SetInt64(tBarNo);
                    updBarCode.Clear();
                    update.ExecQuery();
                    Updates += Rows(update);
                }
            } else {
                delPlu.SetInt64(tPlu);
                delBarNo.SetInt64(tBarNo);
                remove.ExecQuery();
                Deletes += Rows(remove);
            }
            table.Next();
        }
    }
    if (table.Eof()) {
        for (; i < barcodes_.size(); ++i)
            insertStep(barcodes_[i]);
    } else {
        table.Close();
        const TBarCodeRec& last = barcodes_.back();
        TIBSQL q(tr);
        q.SetSQL(kDeleteAbovePluSql);
        q.ParamByName("Plu").SetInt64(last.Plu);
        q.ExecQuery();
        Deletes += Rows(q);
        q.SetSQL(kDeleteAboveBarNoSql);
        q.ParamByName("Plu").SetInt64(last.Plu);
        q.ParamByName("BarNo").SetInteger(last.BarNo);
        q.ExecQuery();
        Deletes += Rows(q);
        q.SetSQL(kClearAbovePluSql);
        q.ParamByName("Plu").SetInt64(last.Plu);
        q.ExecQuery();
        Updates += Rows(q);
    }
    table.Close();
    ProcessTime = MsSince(start);
}
