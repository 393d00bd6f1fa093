// The settings record of the programs that keep only a database login in
// their settings store (backoffice, Importer): 768 bytes, the user name,
// password and role of the last session that connected.
#pragma once

#include "common/ShortString.h"

#pragma pack(push, 1)
struct TLoginSettings {
    TShortString<255> UserName; // offset 0
    TShortString<255> Password; // offset 256
    TShortString<255> Role;     // offset 512
};
#pragma pack(pop)
static_assert(sizeof(TLoginSettings) == 768);
