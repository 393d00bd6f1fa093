// The order tickets of the department printers: 32-column lines of the
// document's header and of the department's items, as the records a
// printer's queue holds ("P;" + line + ";" to print, "T;" + DocUniqID + ";"
// to end the ticket). A character preceded by "@" prints in double width and
// fills two columns, so every line is 32 bytes however it is printed. Texts
// are Windows-1251, one byte per character.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

// What the ticket's head shows of the document (DocH or OrderH with the
// operator's name and the ECR's comment); texts as they came from the
// database.
struct TTicketHeader {
    int OperNo = 0;
    std::string ImeOper;
    int Masa = 0;
    TDateTime Vreme;
    int Ecr = 0;
    std::string Komentar;
};

struct TTicketItem {
    std::int64_t Plu = 0;
    std::string Ime;
    double Qty = 0;
};

struct TTicketFormat {
    bool PrintCode = false;     // the item code before the name
    bool QtyDoubleWidth = true; // the quantity in double width
};

inline constexpr int kTicketWidth = 32;

// The quantity: whole ("2") when its fraction is below 0.001, else with
// three decimals ("0.500"); doubled when asked.
std::string QtyText(double qty, bool doubleWidth);
// One item line: [code "  "] name, cut or padded, " " quantity. The name
// never takes less than no room: with a long code and quantity the line
// is longer than 32 columns rather than showing the whole name.
std::string ItemLine(const TTicketItem& item, const TTicketFormat& format);
// The records of one ticket: five head lines, one line per item, the
// closing line, then the end record of the document. Database texts are
// made safe for the ';'-separated records first.
std::vector<std::string> TicketRecords(const TTicketHeader& header,
                                       const std::vector<TTicketItem>& items, int ticketNo,
                                       int docUniqId, const TTicketFormat& format);
