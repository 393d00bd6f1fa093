// Posting a closed receipt: all staged lines of one ECR (table TrnLines)
// become one document in one transaction: a header in DocH with a new
// number from DOC_ID_GEN (taken by the header's insert), the item lines in
// DocL (lines of the same item, price, line code, surcharge share and VAT
// group merged; items whose quantities cancel out left out), the surcharges
// and the payments by kind, with Total0 taking what the other kinds leave;
// then the staged lines are deleted. Each step is traced in the log file at
// level 4.
#pragma once

#include "platform/IBClient.h"

#include <cstdint>

// Line codes of TrnLines.
inline constexpr int kTrnCodeSale = 128;
inline constexpr int kTrnCodeSaleAlt = 130;
inline constexpr int kTrnCodeItem = 4;
inline constexpr int kTrnCodeSurcharge = 134;
inline constexpr int kTrnCodePayment = 135;

// Brief: salesposter's trace, without the lines around the start.
enum class TTrnDocTrace { Full, Brief };

// Printed: the caller printed the lines on the fiscal ECR (FiscPrinted 1).
// ToPrint: nothing printed them (FiscPrinted 0): the document waits for its
// fiscal receipt like any posted one.
enum class TTrnDocPrint { Printed, ToPrint };

// The new document's number. Raises after rolling back: nothing of the
// document remains and the staged lines stay for a later attempt (the drawn
// document number is lost).
std::int64_t AddTrnLinesToDoc(TIBDatabase& db, int docSrvID, int ecr, int ecrID, int nulirane, int operNo, int bon,
                              TTrnDocTrace trace = TTrnDocTrace::Full,
                              TTrnDocPrint print = TTrnDocPrint::Printed);
