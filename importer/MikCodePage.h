// The DOS code page of the item files (MIK) and Windows-1251, byte by byte.
// MIK keeps the Cyrillic letters at 128..191, where Windows-1251 has them at
// 192..255; every other byte means the same in both and stays as it is.
#pragma once

#include <string>
#include <string_view>

// 128..191 become 192..255; all other bytes stay.
std::string DosToWin(std::string_view dos);
// 192..255 become 128..191; all other bytes stay.
std::string WinToDos(std::string_view win);
