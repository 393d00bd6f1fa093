// The cards of one subscriber changed inside the subscribers form's open
// transaction: the present card released, or exchanged for a free one. Each
// change is undone alone when it fails, back to a savepoint taken before
// it, so that the form's other unsaved changes in the same transaction stay.
#pragma once

#include "platform/IBClient.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace backoffice {

// A change the registers refuse with a message of their own (Windows-1251).
class ERegisterRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Картата е заета".
std::string CardTakenText();

// Gives the card to the subscriber when it is free, checking and tying in
// one statement so that no other operator can take it in between:
// ERegisterRefusal "Картата е заета" when it is held (or gone).
void TieFreeCard(TIBTransaction& transaction, std::int64_t accId, int accMemId, int cardId);

// Frees every card of the subscriber. Raises EIBError (the transaction as
// before the call).
void ReleaseCard(TIBTransaction& transaction, std::int64_t accId, int accMemId);

// Frees the subscriber's card and gives it the chosen one, provided that
// card is still free: ERegisterRefusal "Картата е заета" when another
// operator took it meanwhile, EIBError for a database refusal (a lock held by
// another operator); the transaction is then as before the call.
void ChangeCard(TIBTransaction& transaction, std::int64_t accId, int accMemId, int cardId);

// The subscriber's card, 0 when it has none.
int CardOf(TIBTransaction& transaction, std::int64_t accId, int accMemId);

} // namespace backoffice
