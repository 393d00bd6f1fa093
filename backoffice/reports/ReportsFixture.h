// What the reports' tests share: one small set of types, accounts and
// documents on the real server, put in afresh for each test, statements of
// the test's own to check the figures with, and a preview sink that keeps
// every report shown.
#pragma once

#include "backoffice/reports/ReportPreview.h"
#include "backoffice/reports/ReportRules.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reports_test {

using reports::TReportDoc;

// Keeps every report shown instead of opening the preview.
class TRecordingPreviewSink : public reports::TReportPreviewSink {
public:
    TRecordingPreviewSink() { reports::SetReportPreviewSink(this); }
    ~TRecordingPreviewSink() override { reports::SetReportPreviewSink(nullptr); }
    void Show(TReportDoc doc, QWidget*) override { Docs.push_back(std::move(doc)); }
    std::vector<TReportDoc> Docs;
};

// One document of the fixture.
struct TDoc {
    long long TransID;
    int DocType;
    long long AccID;
    int AccMemID; // -1: none
    int EcrID;    // 0: none
    const char* Suma;
    const char* Discount; // nullptr: NULL
    const char* Data;
};

// The span the tests ask for, and its edges as SQL text.
inline const char* const kFrom = "2024-03-01 00:00:01";
inline const char* const kTo = "2024-03-31 23:59:59";
inline std::string InSpan(const char* column = "D.Data") {
    return std::string(column) + " BETWEEN '" + kFrom + "' AND '" + kTo + "'";
}
reports::TSpan Span();

// Types: 1 with coupon 2.50, 2 with a NULL coupon, 3 without accounts.
// Accounts: 101 (type 1, state 0, holder and a subscriber), 102 (type 1,
// state 3), 103 (type 2, state 4, no subscribers), 104 (type 2, state 0,
// bonus 12). Register 11 is in Kasi, 12 is not. Documents at the span's
// edges, at midnight of its first day, before and after it; zero amounts,
// a discount of 0.00, a bonus spent as a discount (52), a type without a
// name (44), one type with both signs, a refund's negative 52 and 70. Balances are what the documents
// make them.
const std::vector<TDoc>& FixtureDocs();

class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs one statement (UTF-8 text) and commits it.
    void Exec(const std::string& utf8Sql) { ExecuteCommitted(db, Ansi(utf8Sql)); }
    // The first column of the first row as money, 0 for NULL or no row.
    Currency Money(const std::string& utf8Sql);
    std::int64_t Count(const std::string& utf8Sql) {
        return Money(utf8Sql).Raw() / Currency::kScale;
    }
    // The first column of every row, as text.
    std::vector<std::string> Column(const std::string& utf8Sql);

    // The account's balance at a moment from the fixture's documents alone:
    // every money document before it (or at it, when `inclusive`).
    Currency RunningBalance(long long accId, const std::string& moment, bool inclusive) const;

    TRecordingMessageBoxSink boxes;
    TRecordingPreviewSink previews;
    TIBDatabase db;
};

// "12.30" of an amount, as the reports print it.
inline QString M(Currency c) {
    return QString::fromStdString(c.ToString(2));
}

} // namespace reports_test
