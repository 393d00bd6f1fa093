// A DBF file as Python's dbfread reads it, for the tests of the files the
// programs write: the record count and the field list, then one line of
// values per record separated by "|". The text's code page is that of the
// table: "cp866" for OEM tables, "cp1251" for ANSI ones; a text that does
// not decode fails the read.
#pragma once

#include <string>

std::string DbfReadText(const std::string& file, const std::string& encoding = "cp866");
