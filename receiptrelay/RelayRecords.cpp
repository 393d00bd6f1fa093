#include "receiptrelay/RelayRecords.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <cstdio>
#include <cstdlib>

namespace {

const std::string kDots = "..................";

std::string PRecord(const std::string& text) {
    return "P;" + text + ";;;;;";
}

TRelayRecord TextRecord(std::string text, int docUniqID = 0) {
    return {std::move(text), docUniqID, TRecordRole::Text, std::nullopt};
}

// Format's "%-10.10s": cut or padded to exactly ten characters.
std::string Fixed10(const std::string& text) {
    std::string out = text.substr(0, 10);
    out.resize(10, ' ');
    return out;
}

std::string Printf(const char* format, int a, int b = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::vector<TRelayRecord> Notice(const std::vector<std::string>& lines, bool keyboardLocked) {
    std::vector<TRelayRecord> records;
    for (const std::string& line : lines)
        records.push_back(TextRecord(PRecord(line)));
    records.push_back(TextRecord("T;0;;"));
    if (!keyboardLocked) records.push_back(TextRecord("F;"));
    return records;
}

} // namespace

std::string DefaultSummaryName() {
    return Ansi("КОНСУМАЦИЯ");
}

std::string ItemNameOrPlu(const std::string& name, std::int64_t plu) {
    return name.empty() ? "PLU " + std::to_string(plu) : name;
}

std::string PriceText(Currency price, int decPoint) {
    return price.ToString(decPoint != 0 ? 2 : 0);
}

std::string QuantityText(Currency qty) {
    // Eight significant digits: a quantity of six whole digits keeps two
    // decimals, the third shown as 0.
    const std::int64_t whole = std::llabs(qty.Raw() / Currency::kScale);
    int digits = 0;
    for (std::int64_t w = whole; w > 0; w /= 10)
        ++digits;
    const int decimals = std::max(0, std::min(3, 8 - digits));
    return qty.Rounded(decimals).ToString(3);
}

std::string DepartmentText(int stn) {
    return stn >= 1 && stn <= 9 ? std::to_string(stn) : "1";
}

std::string GroupText(int grp) {
    return grp >= 1 && grp <= 99 ? std::to_string(grp) : "2";
}

std::string TaxGroupText(std::optional<int> vat, int defTaxGroup) {
    return vat && *vat >= 1 && *vat <= 8 ? std::to_string(*vat) : std::to_string(defTaxGroup);
}

std::string PercentText(Currency nadbavki, Currency total) {
    constexpr std::int64_t kCap = 9999; // 99.99 in hundredths
    const Currency base = total - nadbavki;
    std::int64_t hundredths = kCap;
    if (!base.IsZero()) {
        // f = n / base in ten-thousandths, ties to even; p = |f| x 100 is
        // then exact in hundredths.
        const __int128 num = static_cast<__int128>(nadbavki.Raw()) * Currency::kScale;
        const __int128 den = base.Raw();
        __int128 q = num / den;
        __int128 r = num % den;
        const __int128 twice = 2 * (r < 0 ? -r : r);
        const __int128 absDen = den < 0 ? -den : den;
        const bool negative = (num < 0) != (den < 0);
        if (twice > absDen || (twice == absDen && q % 2 != 0)) q += negative ? -1 : 1;
        const __int128 f = q < 0 ? -q : q;
        hundredths = f > kCap ? kCap : static_cast<std::int64_t>(f);
    }
    return Currency::FromRaw(hundredths * 100).ToString(2);
}

std::vector<TRelayRecord> ReceiptHeader(int docUniqID, int bon, int ecr, const std::string& operName,
                                        const std::string& komentar, int masa, int operNo) {
    // The "A" of "С-КA" is a Latin letter, as the registers have always printed it.
    const std::vector<std::string> lines{
        kDots,
        Ansi("С-КA: ") + Printf("%4d", bon),
        "POS:" + Printf("%2d", ecr) + " " + Fixed10(SafeRecordText(komentar)),
        Ansi("ОПР:") + Printf("%2d", operNo) + " " + Fixed10(SafeRecordText(operName)),
        Ansi("МАСА: ") + Printf("%3d-%1d", masa / 10, masa % 10),
        kDots,
    };
    std::vector<TRelayRecord> records;
    for (const std::string& line : lines)
        records.push_back(TextRecord(PRecord(line), docUniqID));
    return records;
}

std::vector<TRelayRecord> ComposeReceipt(const TReceiptDoc& doc, const TComposeSettings& settings,
                                         TReceiptPath path) {
    std::vector<TRelayRecord> records = ReceiptHeader(doc.DocUniqID, doc.Bon, doc.Ecr, doc.OperName,
                                                      doc.Komentar, doc.Masa, doc.OperNo);
    const std::string docText = std::to_string(doc.DocUniqID);
    auto add = [&](std::string text, TRecordRole role = TRecordRole::Text,
                   std::optional<TLineKey> line = std::nullopt) {
        records.push_back({std::move(text), doc.DocUniqID, role, std::move(line)});
    };
    auto sale = [&](std::int64_t plu, const std::string& name, Currency price, const std::string& qty,
                    int stn, int grp, std::optional<int> vat) {
        return "S;" + docText + ";" + std::to_string(plu) + ";" +
               FitPluName(settings.ModelKind, ItemNameOrPlu(SafeRecordText(name), plu)) + ";" +
               PriceText(price, settings.DecPoint) + ";" + qty + ";" + DepartmentText(stn) + ";" +
               GroupText(grp) + ";" + TaxGroupText(vat, settings.DefTaxGroup) + ";";
    };

    if (settings.Summarized) {
        const TSummaryItem& s = settings.Summary;
        add(sale(s.Plu, s.Name, doc.Total - doc.Nadbavki, "1.000", s.Stn, s.Grp, s.Vat),
            TRecordRole::Sale);
    } else {
        for (const TReceiptLine& l : doc.Lines)
            add(sale(l.Plu.value_or(0), l.Name, l.Cena.value_or(Currency()), QuantityText(l.Qty), l.Stn, l.Grp,
                     l.Vat),
                TRecordRole::Sale, TLineKey{doc.DocUniqID, l.Plu, l.Cena, l.Vat});
    }

    const Currency n = doc.Nadbavki;
    const bool surcharge = n > Currency();
    const std::string mark = "M;" + docText + ";";
    if (settings.KeyboardLocked) {
        // The surcharge reaches the register once: with the first receipt
        // that sells any line of the document.
        if (!n.IsZero() && !doc.PrintedBefore) {
            const Currency amount = surcharge ? n : -n;
            add("S;" + docText + ";0;" + Ansi(surcharge ? "Надбавки" : "Отстъпки") + ";" +
                    PriceText(amount, settings.DecPoint) + ";" + (surcharge ? "1.000;" : "-1.000;") +
                    "1;1;" + std::to_string(settings.DefTaxGroup) + ";",
                TRecordRole::Surcharge);
        }
        add("T;0;;");
        add(mark, TRecordRole::Mark);
        return records;
    }

    const std::string percent =
        n.IsZero() ? std::string() : std::string(surcharge ? "C;0;" : "C;1;") + PercentText(n, doc.Total) + ";";
    if (path == TReceiptPath::Automatic) {
        add("T;4;;");
        if (!percent.empty()) add(percent);
        add("N;");
        add("T;0;;");
        add(mark, TRecordRole::Mark);
        return records;
    }
    // On request the fiscal ECR's own receipt stays open: subtotal, finish.
    if (!settings.Summarized || !percent.empty()) add("T;4;;");
    if (!percent.empty()) add(percent);
    add("T;4;;");
    add(mark, TRecordRole::Mark);
    add("F;");
    return records;
}

std::optional<TRequestCode> ParseRequestCode(const std::string& code) {
    if (code.size() < 3 || code.size() > 6) return std::nullopt;
    return TRequestCode{StrToIntDef(code.substr(0, code.size() - 2), 0),
                        StrToIntDef(code.substr(code.size() - 2), 0)};
}

std::string RequestAnswerText(TRequestAnswer answer, bool keyboardLocked) {
    if (!keyboardLocked) return "?;;;;;";
    switch (answer) {
    case TRequestAnswer::Invalid:
        return kDots + ";" + Ansi("НЕВАЛИДНА") + ";" + Ansi("БЕЛЕЖКА") + ";" + kDots + ";;";
    case TRequestAnswer::NotFound:
        return kDots + ";" + Ansi("БЕЛЕЖКАТА") + ";" + Ansi("@Н@Е Е НАМЕРЕНА") + ";" + kDots + ";;";
    case TRequestAnswer::Found:
        break;
    }
    return Ansi("ПЕЧАТ...; ; ; ; ;");
}

std::vector<TRelayRecord> InvalidNotice(bool keyboardLocked) {
    return Notice({kDots, Ansi("НЕВАЛИДНА"), Ansi("БЕЛЕЖКА"), kDots}, keyboardLocked);
}

std::vector<TRelayRecord> NotFoundNotice(bool keyboardLocked) {
    return Notice({kDots, Ansi("БЕЛЕЖКАТА"), Ansi("@Н@Е Е НАМЕРЕНА"), kDots}, keyboardLocked);
}
