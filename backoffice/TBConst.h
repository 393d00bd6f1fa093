// The names of the document types (DocCard.DocType) and of the card
// authorisation results (EventCard.ErrCode): the one vocabulary that the card
// service, the operations, period closing and every report share.
// Money documents are 1..49, discounts 50..69, bonus 70..89.
#pragma once

#include <string>

// The name of a document type; EConvertError "Неизвестен документ" when the
// code has no name. Texts are Windows-1251, translated by the language module.
std::string DocTypeName(int docType);
// The text of an authorisation result; EConvertError "Друга грешка" when the
// code has no text.
std::string AuthResultName(int errCode);

inline bool IsMoneyDocType(int docType) { return docType >= 1 && docType <= 49; }
inline bool IsDiscountDocType(int docType) { return docType >= 50 && docType <= 69; }
inline bool IsBonusDocType(int docType) { return docType >= 70 && docType <= 89; }
