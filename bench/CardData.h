// A period's worth of card accounts for the benchmarks of the closing and
// of the backup: 100,000 accounts in every state, 1,000,000 documents
// (money, discounts, bonus) and 200,000 refused requests dated over 2024,
// 70% of them before kCardDataEnd, and the marks of removed subscribers.
// Made by the server from one seed, so two databases filled with the same
// seed hold the same rows.
#pragma once

#include "bench/BenchDatabase.h"

#include <string>

inline constexpr int kCardAccounts = 100000;
inline constexpr int kCardDocuments = 1000000;
inline constexpr int kCardRefusals = 200000;
// 70% into 2024 (a leap year): 13 September, 04:48:00.
inline constexpr const char* kCardDataEnd = "2024-09-13 04:48:00";

inline void FillCardData(TIBDatabase& db, int seed) {
    RunBenchBlock(db, "EXECUTE BLOCK AS BEGIN INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'Type'); END", {});
    // A draw: S = (S * 1103515245 + 12345) mod 2^31, R = S mod N.
    const std::string draw = "S = MOD(S * 1103515245 + 12345, 2147483648); ";
    // Accounts: 85% active, 5% marked for deletion, 5% zeroed, 5% closed;
    // holders for the first half.
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?, SEED INTEGER = ?) AS DECLARE I INTEGER = 1; "
                  "DECLARE S BIGINT; DECLARE B INTEGER; BEGIN S = SEED; WHILE (I <= N) DO BEGIN " +
                      draw +
                      "B = MOD(S, 20); B = CASE WHEN B = 0 THEN 4 WHEN B = 1 THEN 3 WHEN B = 2 THEN 999 ELSE 0 END; "
                      "INSERT INTO Accounts (AccID, AccType, Saldo, Block, Oborot, DiscOborot, DiscGiven, BonusToGive) "
                      "VALUES (:I, 1, MOD(:S, 100000) / 100.0, :B, 10, 5, 1, 2); "
                      "IF (I <= N / 2) THEN INSERT INTO Members (AccID, AccMemID, Name) VALUES (:I, 0, 'H' || :I); "
                      "I = I + 1; END END",
                  {kCardAccounts, seed});
    // Documents: 60% money (payments, deposits, zeroings), 25% discounts
    // (a fifth of them bonus spent), 15% bonus; dated over the year. Some
    // accounts (every 7th) have none, so the closing finds states 3 and 4
    // without documents.
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?, A INTEGER = ?, SEED INTEGER = ?) AS DECLARE I INTEGER = 1; "
                  "DECLARE S BIGINT; DECLARE K INTEGER; DECLARE T INTEGER; DECLARE ACC INTEGER; BEGIN S = SEED + 1; "
                  "WHILE (I <= N) DO BEGIN " +
                      draw + "ACC = 1 + MOD(S, A); IF (MOD(ACC, 7) = 0) THEN ACC = ACC + 1; IF (ACC > A) THEN ACC = 1; " +
                      draw +
                      "K = MOD(S, 100); T = CASE WHEN K < 40 THEN 1 WHEN K < 50 THEN 10 WHEN K < 55 THEN 11 "
                      "WHEN K < 60 THEN 41 WHEN K < 80 THEN 50 WHEN K < 85 THEN 52 WHEN K < 95 THEN 70 ELSE 71 END; " +
                      draw +
                      "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Discount, Data) "
                      "VALUES (GEN_ID(tb_Doc_Id, 1), :T, :ACC, 0, :ACC, 1 + MOD(:ACC, 9), "
                      "CASE WHEN :T IN (10, 41) THEN -1 ELSE 1 END * (1 + MOD(:S, 5000)) / 100.0, "
                      "CASE WHEN :T BETWEEN 50 AND 69 THEN 5 ELSE NULL END, "
                      "DATEADD(MOD(:S / 7, 31622400) SECOND TO TIMESTAMP '2024-01-01 00:00:00')); "
                      "I = I + 1; END END",
                  {kCardDocuments, kCardAccounts, seed});
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?, A INTEGER = ?, SEED INTEGER = ?) AS DECLARE I INTEGER = 1; "
                  "DECLARE S BIGINT; BEGIN S = SEED + 2; WHILE (I <= N) DO BEGIN " +
                      draw +
                      "INSERT INTO EventCard (TransID, AccID, AccMemID, Suma, EcrID, CardID, DocType, ErrCode, Data) "
                      "VALUES (GEN_ID(tb_Doc_Id, 1), 1 + MOD(:S, :A), 0, 1, 1, 1, 1, 12, "
                      "DATEADD(MOD(:S / 3, 31622400) SECOND TO TIMESTAMP '2024-01-01 00:00:00')); "
                      "I = I + 1; END END",
                  {kCardRefusals, kCardAccounts, seed});
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
                  "INSERT INTO DeletedMembers (PersonID, AccID, AccMemID, Name, EraseDate) VALUES "
                  "(:I * 100, :I, 0, 'x', DATEADD(:I * 1500 SECOND TO TIMESTAMP '2024-01-01 00:00:00')); "
                  "I = I + 1; END END",
                  {20000});
}
