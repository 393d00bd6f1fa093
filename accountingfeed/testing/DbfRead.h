// A DBF file as Python's dbfread reads it (OEM text): the record count and
// the field list, then one line of values per record separated by "|".
#pragma once

#include <string>

std::string DbfReadText(const std::string& file);
