// The orders export (formats "FmtOrdersTXT", "FmtOrdersDBF"): every run
// first exports the order lines not yet exported (record kind 1), then the
// documents as the detailed kind does (record kind 0). Both passes commit
// once per document, after all its records are written.
#pragma once

#include "accountingfeed/ClExport.h"

class TExpOrders : public TExport {
public:
    static const TExportKind& Kind();
    static const char* const kOrderSelection;
    static const char* const kOrderMarking;

    // "NEW_DOC" and "NEW_ORDER".
    void RegisterEvents(std::vector<std::string>& events) const override;

protected:
    TExpOrders(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
               std::unique_ptr<TExportTarget> target);
    void Run() override;
    // The order lines too (their selection knows no mask).
    std::int64_t MarkExportedBefore(int ecr, const TExportedUpTo& upTo) override;

private:
    TIBSQL orderSelection_;
    TMarkingBlock orderMarking_;
    TIBSQL documentSelection_;
    TMarkingBlock documentMarking_;
};

class TExpOrdersTXT final : public TExpOrders {
public:
    TExpOrdersTXT(TIBDatabase& database, std::uint16_t ecrMask);
};

class TExpOrdersDBF final : public TExpOrders {
public:
    TExpOrdersDBF(TIBDatabase& database, std::uint16_t ecrMask);
};
