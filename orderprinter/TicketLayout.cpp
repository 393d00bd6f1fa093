#include "orderprinter/TicketLayout.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <algorithm>
#include <cmath>

namespace {

// "%-w.ws": cut to w characters, padded with blanks to w.
std::string Cut(const std::string& text, int w) {
    const std::size_t width = static_cast<std::size_t>(std::max(w, 0));
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// "%-ws": padded to w, never cut.
std::string PadRight(const std::string& text, int w) {
    std::string out = text;
    if (out.size() < static_cast<std::size_t>(w)) out.resize(static_cast<std::size_t>(w), ' ');
    return out;
}

// "%wd": right-aligned in w columns, never cut.
std::string IntRight(std::int64_t value, int w) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(w))
        digits.insert(0, static_cast<std::size_t>(w) - digits.size(), ' ');
    return digits;
}

std::string Line(const std::string& text) {
    return "P;" + text + ";";
}

const char kStars[] = "* * * * * * * *  * * * * * * * *";
const char kDashes[] = "- - - - - - - -  - - - - - - - -";

} // namespace

std::string QtyText(double qty, bool doubleWidth) {
    double whole = 0;
    const double fraction = std::modf(qty, &whole);
    const std::string text = FormatFixed(qty, std::fabs(fraction) < 0.001 ? 0 : 3);
    return doubleWidth ? DoubleWidth(text) : text;
}

std::string ItemLine(const TTicketItem& item, const TTicketFormat& format) {
    const std::string q = QtyText(item.Qty, format.QtyDoubleWidth);
    const std::string name = SafeRecordText(item.Ime);
    const int qLen = static_cast<int>(q.size());
    if (format.PrintCode) {
        const std::string code = IntRight(item.Plu, 4);
        return code + "  " + Cut(name, kTicketWidth - static_cast<int>(code.size()) - qLen - 3) +
               " " + q;
    }
    return Cut(name, kTicketWidth - qLen - 1) + " " + q;
}

std::vector<std::string> TicketRecords(const TTicketHeader& h,
                                       const std::vector<TTicketItem>& items, int ticketNo,
                                       int docUniqId, const TTicketFormat& format) {
    std::vector<std::string> records;
    records.reserve(items.size() + 7);
    records.push_back(Line(kStars));
    records.push_back(Line(DoubleWidth(IntRight(h.OperNo, 2)) + " - " +
                           Cut(SafeRecordText(h.ImeOper), 10) + " " + Ansi("МАСА: ") +
                           DoubleWidth(IntRight(h.Masa / 10, 3)) + "-" +
                           std::to_string(h.Masa % 10)));
    records.push_back(Line("POS: " + Cut(DoubleWidth(IntRight(h.Ecr, 2)), 4) + " " +
                           Cut(SafeRecordText(h.Komentar), 22)));
    records.push_back(Line(PadRight(FormatDateTime("dd.mm.yyyy hh:nn:ss", h.Vreme), 19) + " @#" +
                           IntRight(ticketNo, 10)));
    records.push_back(Line(kDashes));
    for (const TTicketItem& item : items)
        records.push_back(Line(ItemLine(item, format)));
    records.push_back(Line(kStars));
    records.push_back("T;" + std::to_string(docUniqId) + ";");
    return records;
}
