// Inside the database client layer only: the client library's header and the
// turning of its status vector into EIBError. The services (backup,
// restore, users) use the same helpers.
#pragma once

#include "platform/IBClient.h"

#include <ibase.h>

static_assert(sizeof(isc_db_handle) == sizeof(std::uint32_t), "handles are 32-bit on this client");

// EIBError from a failed call's status vector: every ISC code, the SQLCODE
// and the interpreted message lines joined by "\r\n". A lost connection is
// told to the watchers (IBClient.h) and, when the call was made on a
// database's attachment, marks that database Lost.
EIBError StatusError(const ISC_STATUS* status, TIBDatabase* database = nullptr);
// Tells the connection-lost watchers of the database (nullptr: of none in
// particular).
void NotifyConnectionLost(const TIBDatabase* database);

// Runs one call of the client library that waits for the server: on the
// database's attachment as it says (TIBDatabase::Await), at once without one.
template <typename F> void AwaitServer(TIBDatabase* database, F&& call) {
    if (database)
        database->Await(call);
    else
        call();
}

// Raises StatusError when the status vector holds an error.
inline void CheckStatus(const ISC_STATUS* status, TIBDatabase* database = nullptr) {
    if (status[0] == 1 && status[1] != 0) throw StatusError(status, database);
}

// Little-endian integers of parameter blocks and info answers.
std::int64_t ReadVaxInteger(const std::uint8_t* p, int length);
void AppendVaxInteger(std::vector<std::uint8_t>& out, std::uint32_t value, int length);

// The value of one item of a database information answer (item, 2-byte
// length, value); raises when the answer does not begin with the item or its
// length runs past the answer.
std::vector<std::uint8_t> InfoItemValue(const std::vector<std::uint8_t>& answer, std::uint8_t item);
