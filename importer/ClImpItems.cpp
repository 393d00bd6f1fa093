#include "importer/ClImpItems.h"

#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <algorithm>

namespace {

const char* const kSelectSql = "SELECT * FROM Nomen ORDER BY PluCod";
const char* const kUpdateSql =
    "UPDATE Nomen SET BarCod=:BarCod,BigIme=:BigIme,Ime=:Ime,Cena=:Cena,Stn=:Stn,Grp=:Grp,VAT=:VAT,"
    "ArtGrupa=:ArtGrupa,Miarka=:Miarka,CialoQty=:CialoQty,Enabled='Y',Internal='N' "
    "WHERE PluCod=:PluCod";
const char* const kInsertSql =
    "INSERT INTO Nomen(PluCod,BarCod,BigIme,Ime,Cena,Stn,Grp,VAT,ArtGrupa,Miarka,CialoQty)"
    "VALUES(:PluCod,:BarCod,:BigIme,:Ime,:Cena,:Stn,:Grp,:VAT,:ArtGrupa,:Miarka,:CialoQty)";
const char* const kDeleteSql = "DELETE FROM Nomen WHERE PluCod=:PluCod";
const char* const kDeleteAboveSql = "DELETE FROM Nomen WHERE PluCod>:PluCod";

const Currency kMaxPrice = Currency::FromRaw(99'999'999'999'999'900); // 9,999,999,999,999.99

const char* Flag(bool on) {
    return on ? "Y" : "N";
}

// The parameters that the update and the insert share, looked up once.
struct TItemParams {
    explicit TItemParams(TIBSQL& q)
        : PluCod(q.ParamByName("PluCod")), BarCod(q.ParamByName("BarCod")),
          BigIme(q.ParamByName("BigIme")), Ime(q.ParamByName("Ime")), Cena(q.ParamByName("Cena")),
          Stn(q.ParamByName("Stn")), Grp(q.ParamByName("Grp")), Vat(q.ParamByName("VAT")),
          ArtGrupa(q.ParamByName("ArtGrupa")), Miarka(q.ParamByName("Miarka")),
          CialoQty(q.ParamByName("CialoQty")) {}

    void Set(const TItemRec& r) {
        PluCod.SetInt64(r.PluCod);
        BarCod.SetString(r.BarCod);
        BigIme.SetString(r.BigIme);
        Ime.SetString(r.Ime);
        Cena.SetCurrency(r.Cena);
        Stn.SetInteger(r.Stn);
        Grp.SetInteger(r.Grp);
        Vat.SetInteger(r.Vat);
        ArtGrupa.SetString(Flag(r.FreePrice));
        Miarka.SetString(TItemsImportExport::Miarka());
        CialoQty.SetString(Flag(r.CialoQty));
    }

    TIBValue &PluCod, &BarCod, &BigIme, &Ime, &Cena, &Stn, &Grp, &Vat, &ArtGrupa, &Miarka,
        &CialoQty;
};

// Where the compared columns are in the rows of the selection.
struct TNomenColumns {
    explicit TNomenColumns(const TIBSQL& q)
        : PluCod(ColumnIndex(q, "PLUCOD")), BarCod(ColumnIndex(q, "BARCOD")),
          BigIme(ColumnIndex(q, "BIGIME")), Cena(ColumnIndex(q, "CENA")),
          Stn(ColumnIndex(q, "STN")), Grp(ColumnIndex(q, "GRP")), Vat(ColumnIndex(q, "VAT")),
          ArtGrupa(ColumnIndex(q, "ARTGRUPA")), CialoQty(ColumnIndex(q, "CIALOQTY")) {}

    std::size_t PluCod, BarCod, BigIme, Cena, Stn, Grp, Vat, ArtGrupa, CialoQty;
};

// Every compared column equal; Ime is not compared. A NULL text equals an
// empty one.
bool SameItem(const TItemRec& m, const TIBSQL& t, const TNomenColumns& c) {
    return t.Fields(c.BarCod).AsString() == m.BarCod && t.Fields(c.BigIme).AsString() == m.BigIme &&
           t.Fields(c.Cena).AsCurrency() == m.Cena && t.Fields(c.Stn).AsInt64() == m.Stn &&
           t.Fields(c.Grp).AsInt64() == m.Grp && t.Fields(c.Vat).AsInt64() == m.Vat &&
           t.Fields(c.ArtGrupa).AsString() == Flag(m.FreePrice) &&
           t.Fields(c.CialoQty).AsString() == Flag(m.CialoQty);
}

} // namespace

std::string TItemsImportExport::Miarka() {
    static const std::string unit = Ansi("Бр.").substr(0, 8);
    return unit;
}

void TItemsImportExport::AddItem(std::int64_t code, const std::string& barcode,
                                 const std::string& longName, const std::string& shortName,
                                 Currency price, int stn, int grp, int vat, bool freePrice,
                                 bool cialoQty) {
    TItemRec r;
    r.PluCod = code;
    r.BarCod = barcode.substr(0, 13);
    r.BigIme = longName.substr(0, 100);
    r.Ime = shortName.substr(0, 22);
    r.Cena = price;
    r.Stn = static_cast<std::int16_t>(stn);
    r.Grp = static_cast<std::int16_t>(grp);
    r.Vat = static_cast<std::int16_t>(vat);
    r.FreePrice = freePrice;
    r.CialoQty = cialoQty;
    items_.push_back(std::move(r));
}

void TItemsImportExport::AddCheckedItem(const TItemFields& f, const std::string& invalidPrefix) {
    const std::int64_t code = StrToInt64Def(f.Code, 0);
    const bool valid = code >= 1 && code <= kMaxItemCode;
    const std::string prefix = valid ? "PLU #" + std::to_string(code) : invalidPrefix;
    auto error = [&](const char* message) { AddError(prefix + ": " + Ansi(message)); };
    if (!valid) error("Невалиден код");

    std::string longName = f.Name.substr(0, 100);
    if (longName.empty()) longName = (Ansi("Артикул ") + std::to_string(code)).substr(0, 23);
    const std::string shortName = longName.substr(0, 22);

    Currency price = f.Price;
    if (price < Currency() || price > kMaxPrice) {
        price = Currency();
        error("Невалидна цена");
    }
    std::int64_t stn = f.Stn, grp = f.Grp, vat = f.Vat;
    if (stn < 1 || stn > 9) {
        stn = 1;
        error("Невалиден щанд");
    }
    if (grp < 1 || grp > 99) {
        grp = 1;
        error("Невалидна стокова група");
    }
    if (vat < 1 || vat > 8) {
        vat = 2;
        error("Невалидна данъчна група");
    }
    // Nomen keeps prices with two decimals: a price with more would differ
    // from its stored value at every later import.
    if (valid)
        AddItem(code, f.BarCode.substr(0, 13), longName, shortName, price.Rounded(2),
                static_cast<int>(stn), static_cast<int>(grp), static_cast<int>(vat),
                f.FreePrice > 0, f.CialoQty > 0);
}

void TItemsImportExport::DoImport() {
    items_.clear();
    items_.reserve(10000);
    struct TFree {
        std::vector<TItemRec>& items;
        ~TFree() { std::vector<TItemRec>().swap(items); }
    } freeItems{items_};
    ImportSteps([this] { LoadFile(); }, [this] { return items_.size(); }, [this] { MergeItems(); });
}

void TItemsImportExport::DoExport() {
    ExportSteps([this](TIBSQL& statement) { SaveFile(statement); });
}

void TItemsImportExport::MergeItems() {
    if (items_.empty()) throw EImportError("MergeItems: no items");
    TIBTransaction& tr = Transaction();
    TIBSQL update(tr), insert(tr), remove(tr), table(tr);
    update.SetSQL(kUpdateSql);
    insert.SetSQL(kInsertSql);
    remove.SetSQL(kDeleteSql);
    TItemParams updateParams(update), insertParams(insert);
    TIBValue& removeCode = remove.ParamByName("PluCod");
    table.SetSQL(kSelectSql);
    table.ExecQuery();
    const TNomenColumns columns(table);

    ReadCount = static_cast<std::int32_t>(items_.size());
    auto sortStart = TClock::now();
    // Stable: of records with the same code the first in the file wins.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TItemRec& a, const TItemRec& b) { return a.PluCod < b.PluCod; });
    SortTime = MsSince(sortStart);
    const auto start = TClock::now();

    std::size_t i = 0;
    std::int64_t lastDoubled = 0;
    // Past the current record and every later one with its code: those are
    // reported as doubled and would only meet the row the first one wrote.
    auto advance = [&] {
        const std::int64_t code = items_[i].PluCod;
        for (++i; i < items_.size() && items_[i].PluCod == code; ++i) {
            ++DoubledCount;
            if (code != lastDoubled) {
                AddError("PLU #" + std::to_string(code) + ": " + Ansi("дублиран код на артикул"));
                lastDoubled = code;
            }
        }
    };
    auto insertStep = [&] {
        insertParams.Set(items_[i]);
        try {
            insert.ExecQuery();
            Inserts += static_cast<std::int32_t>(insert.RowsAffected());
        } catch (const EIBError& e) {
            if (e.SQLCode() != -803) throw; // the key exists already
        }
        advance();
    };

    while (i < items_.size() && !table.Eof()) {
        const TItemRec& m = items_[i];
        const std::int64_t t = table.Fields(columns.PluCod).AsInt64();
        if (m.PluCod == t) {
            if (!SameItem(m, table, columns)) {
                updateParams.Set(m);
                update.ExecQuery();
                Updates += static_cast<std::int32_t>(update.RowsAffected());
            }
            table.Next();
            advance();
        } else if (m.PluCod < t) {
            insertStep();
        } else {
            removeCode.SetInt64(t);
            remove.ExecQuery();
            Deletes += static_cast<std::int32_t>(remove.RowsAffected());
            table.Next();
        }
    }
    if (table.Eof()) {
        while (i < items_.size())
            insertStep();
    } else {
        table.Close();
        TIBSQL above(tr);
        above.SetSQL(kDeleteAboveSql);
        above.ParamByName("PluCod").SetInt64(items_.back().PluCod);
        above.ExecQuery();
        Deletes += static_cast<std::int32_t>(above.RowsAffected());
    }
    table.Close();
    ProcessTime = MsSince(start);
}
