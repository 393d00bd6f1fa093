// The detailed export (formats "FmtFullTXT", "FmtFullDBF"): one record per
// document, item and price with the quantities summed; the lines of an item
// are marked per document and item.
#pragma once

#include "accountingfeed/ClExport.h"

class TExpPodroben : public TExport {
public:
    static const TExportKind& Kind();
    // The selection, the marking statement and the layout as the kind uses them.
    static const std::string kSelection;
    static const char* const kMarking;
    // kMarking run a document at a time.
    static TMarkingBlock Marking(TIBTransaction& transaction);

protected:
    TExpPodroben(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                 std::unique_ptr<TExportTarget> target);
    void Run() override;

private:
    TIBSQL selection_;
    TMarkingBlock marking_;
};

class TExpPodrobenTXT final : public TExpPodroben {
public:
    TExpPodrobenTXT(TIBDatabase& database, std::uint16_t ecrMask);
};

class TExpPodrobenDBF final : public TExpPodroben {
public:
    TExpPodrobenDBF(TIBDatabase& database, std::uint16_t ecrMask);
};

// The record kinds of the documents' lines: shared by the detailed kind and
// the document pass of the orders kind (key: document and item; a unit is
// one document).
class TDocumentLinesKind : public TExportKind {
public:
    explicit TDocumentLinesKind(TExportLayout layout) : layout_(std::move(layout)) {}
    const TExportLayout& Layout() const override { return layout_; }
    TRecordKey KeyOf(const TStoredRecord& record) const override;
    bool SameUnit(const TRecordKey& a, const TRecordKey& b) const override;
    std::int64_t Unmarked(TIBTransaction& transaction, const TRecordKey& key,
                          const TExportJournal& run) const override;

private:
    TExportLayout layout_;
};

// The columns of the detailed record up to the quantity, as the orders kind
// repeats them.
std::vector<TExportColumn> DetailedColumns();
