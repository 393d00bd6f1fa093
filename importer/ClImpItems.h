// The items import and export over table Nomen: the memory table the readers
// fill, the rules every item record must meet, and the merge that makes the
// table hold exactly the file's items while writing only what differs.
#pragma once

#include "importer/ClImporter.h"
#include "platform/Currency.h"

#include <cstdint>
#include <string>
#include <vector>

// One item of the memory table, its texts already cut to the table's sizes.
struct TItemRec {
    std::int64_t PluCod = 0;
    std::string BarCod; // at most 13 characters
    std::string BigIme; // at most 100
    std::string Ime;    // at most 22
    Currency Cena;
    std::int16_t Stn = 1, Grp = 1, Vat = 2;
    bool FreePrice = false, CialoQty = false;
};

// One record as a reader found it, before the rules: texts without their
// surrounding blanks, the name in Windows-1251.
struct TItemFields {
    std::string Code;
    std::string BarCode;
    std::string Name;
    Currency Price;
    std::int64_t Stn = 1, Grp = 1, Vat = 2;
    std::int64_t FreePrice = 0, CialoQty = 0;
};

inline constexpr std::int64_t kMaxItemCode = 999'999'999'999'999'999;

class TItemsImportExport : public TImportExport {
public:
    using TImportExport::TImportExport;

    // Appends an item, cutting its texts to 13, 100 and 22 characters.
    void AddItem(std::int64_t code, const std::string& barcode, const std::string& longName,
                 const std::string& shortName, Currency price, int stn, int grp, int vat,
                 bool freePrice, bool cialoQty);
    // Applies the item rules to a record and adds it when its code is valid.
    // Each problem becomes an error line: "PLU #<code>: <message>" for a
    // valid code, else invalidPrefix ("Line #4", "RecNo #7") + ": " + message.
    // A price, department, group or VAT group out of range is corrected.
    void AddCheckedItem(const TItemFields& fields, const std::string& invalidPrefix);

    const std::vector<TItemRec>& Items() const { return items_; }

    // Reads ImportFileName into the memory table (AddItem, AddCheckedItem);
    // works on the file and the memory table only.
    virtual void LoadFile() = 0;

    // The unit every merged item gets.
    static std::string Miarka();

protected:
    // Writes ExportFileName from the table, selecting on the given statement.
    virtual void SaveFile(TIBSQL& statement) = 0;

    void DoImport() override;
    void DoExport() override;
    void MergeItems();

private:
    std::vector<TItemRec> items_;
};
