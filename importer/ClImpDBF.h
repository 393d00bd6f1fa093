// The item DBF files: one algorithm over three sets of field names. The
// first two layouts are read and written (the table is written in
// Windows-1251, or DOS when the encoding says so); the layout of another
// cash-register program is only read. Records marked deleted are skipped,
// and only the whole-quantity field may be missing from a file.
#pragma once

#include "dbf/TzDbf.h"
#include "importer/ClImpItems.h"

#include <memory>
#include <string>
#include <vector>

// In the order code, barcode, name, price, department, group, VAT group,
// free price, whole quantity; an empty name: the layout has no such field.
struct TDbfItemFieldNames {
    const char* Code;
    const char* BarCode;
    const char* Name;
    const char* Price;
    const char* Dpt;
    const char* Grp;
    const char* Vat;
    const char* FreePrice;
    const char* CialoQty;
};

class TItemDbfImportExport : public TItemsImportExport {
public:
    TItemDbfImportExport(TIBDatabase& database, const TDbfItemFieldNames& names);
    ~TItemDbfImportExport() override;

    void LoadFile() override;

    const TDbfItemFieldNames& FieldNames() const { return names_; }
    // The field definitions a written table gets.
    std::vector<std::string> Layout() const;
    TTzDbf& Table() { return *table_; }

protected:
    void SaveFile(TIBSQL& statement) override;

private:
    // Opens the table on the file with the engine's exceptions off, so that
    // a recorded error fails with "DBF Error: " and the engine's text.
    void OpenTable(const std::string& fileName, bool create);

    TDbfItemFieldNames names_;
    std::unique_ptr<TTzDbf> table_;
};

class TImpExpDBF : public TItemDbfImportExport {
public:
    static const TDbfItemFieldNames kFieldNames;
    explicit TImpExpDBF(TIBDatabase& database) : TItemDbfImportExport(database, kFieldNames) {}
};

class TImpExpDBF2 : public TItemDbfImportExport {
public:
    static const TDbfItemFieldNames kFieldNames;
    explicit TImpExpDBF2(TIBDatabase& database) : TItemDbfImportExport(database, kFieldNames) {}
};

class TImpExpPelorin : public TItemDbfImportExport {
public:
    static const TDbfItemFieldNames kFieldNames;
    explicit TImpExpPelorin(TIBDatabase& database) : TItemDbfImportExport(database, kFieldNames) {}

protected:
    void SaveFile(TIBSQL& statement) override;
};
