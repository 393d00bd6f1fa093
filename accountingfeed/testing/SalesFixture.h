// Sales for the export's tests, posted straight into a test database: a
// small set that tells the kinds and their faults apart, and helpers to post
// more and to read the marks back.
#pragma once

#include "platform/Currency.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <string>
#include <vector>

struct TSaleLine {
    std::int64_t Plu;
    const char* Cena;
    const char* Qty;
    const char* NadbOtst = "0";
};

// A document (DocH and its DocL lines, Total0 the sum of the line totals) in
// its own committed transaction. vreme: "2026-03-14 10:00:00".
void PostDocument(TIBDatabase& db, int docUniqID, int ecr, int nulirane, const std::string& vreme,
                  const std::vector<TSaleLine>& lines);
// The same inside a transaction the caller commits: a document in flight.
void PostDocumentIn(TIBTransaction& tr, int docUniqID, int ecr, int nulirane,
                    const std::string& vreme, const std::vector<TSaleLine>& lines);
// An open order (OrderH and its OrderL lines numbered 1, 2, ...).
void PostOrder(TIBDatabase& db, int docUniqID, int ecr, int nulirane, const std::string& vreme,
               const std::vector<TSaleLine>& lines);

// `count` documents of ECR 1 numbered from `firstId`, each with item 1 at
// 1.00 and item 2 at 2.00, in one transaction.
void PostManyDocuments(TIBDatabase& db, int firstId, int count);

// The sample, exported with kSampleMask (ECRs 1 and 2):
//   document 1, ECR 1, 14.03.2026 10:00: item 100 at 1.00 twice (2 and 1)
//     and at 1.50 (1); item 200 sold and voided; item 300 with a discount
//   document 2, ECR 2, 14.03.2026 23:59:59.9999: item 100 at 1.00 (4)
//   document 3, ECR 1, 15.03.2026 09:15:30: item 100 at 1.00 (1.5), item 400
//   document 4, ECR 3 (not in the mask): item 100
//   document 5, ECR 33 (beyond the mask's sixteen ECRs): item 100
//   order 6, ECR 1: items 500 and 100; order 7, ECR 3
inline constexpr std::uint16_t kSampleMask = 0x0003;
void PostSampleSales(TIBDatabase& db);

// A second connection that holds the lines of a document: an update it has
// not committed, so that every other transaction's update of them meets a
// lock conflict until Release.
class THeldLines {
public:
    THeldLines(const std::string& connectString, const std::string& user,
               const std::string& password, int docUniqID);
    void Release() { transaction_.Rollback(); }

private:
    TIBDatabase db_;
    TIBTransaction transaction_;
};

// The lines with bit 0 of Obrab clear: "D<id>:<plu>@<price>" and
// "O<id>:<plu>#<line>", ascending.
std::vector<std::string> UnexportedLines(TIBDatabase& db);
// The number of lines of DocL (or OrderL) with bit 0 set.
int ExportedLineCount(TIBDatabase& db, bool orders = false);
