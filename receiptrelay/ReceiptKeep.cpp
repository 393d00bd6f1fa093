#include "receiptrelay/ReceiptKeep.h"

#include "common/LogFile.h"
#include "platform/NumText.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

std::string Join(std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& f : fields) {
        if (!line.empty()) line += '\t';
        line += f;
    }
    return line + '\n';
}

std::string Num(std::int64_t n) {
    return std::to_string(n);
}
template <class T> std::string OptionalNum(const std::optional<T>& n) {
    return n ? std::to_string(*n) : std::string();
}

// The fields of a line as numbers, in order; false at the first that is none.
class TFieldReader {
public:
    TFieldReader(const std::vector<std::string>& fields, std::size_t from) : fields_(fields), at_(from) {}
    bool Int(int& v) {
        std::int64_t n = 0;
        if (!Int64(n) || n < INT32_MIN || n > INT32_MAX) return false;
        v = static_cast<int>(n);
        return true;
    }
    bool Int64(std::int64_t& v) { return at_ < fields_.size() && TryStrToInt64(fields_[at_++], v); }
    bool Money(Currency& v) {
        std::int64_t raw = 0;
        if (!Int64(raw)) return false;
        v = Currency::FromRaw(raw);
        return true;
    }
    template <class T, class Read> bool Optional(std::optional<T>& v, Read read) {
        if (at_ >= fields_.size()) return false;
        if (fields_[at_].empty()) {
            ++at_;
            v.reset();
            return true;
        }
        T value{};
        if (!read(value)) return false;
        v = value;
        return true;
    }
    bool Text(std::string& v) { return at_ < fields_.size() && FromJournalHex(fields_[at_++], v); }
    bool AtEnd() const { return at_ == fields_.size(); }

private:
    const std::vector<std::string>& fields_;
    std::size_t at_;
};

std::string LineFields(const TStagedLine& l) {
    return Num(l.Ecr) + '\t' + (l.PriceHasDecimals ? "1" : "0") + '\t' + Num(l.DocSrvID) + '\t' + Num(l.DocLine) +
           '\t' + Num(l.Plu) + '\t' + Num(l.Cena.Raw()) + '\t' + Num(l.Qty.Raw()) + '\t' + Num(l.TrnCode) + '\t' +
           Num(l.TrnVAT);
}

bool ReadLine(TFieldReader& r, TStagedLine& l) {
    int decimals = 0;
    if (!(r.Int(l.Ecr) && r.Int(decimals) && r.Int(l.DocSrvID) && r.Int(l.DocLine) && r.Int64(l.Plu) &&
          r.Money(l.Cena) && r.Money(l.Qty) && r.Int(l.TrnCode) && r.Int(l.TrnVAT)))
        return false;
    l.PriceHasDecimals = decimals != 0;
    return true;
}

bool SameLine(const TStagedLine& a, int docSrvID, int docLine, int trnCode) {
    return a.DocSrvID == docSrvID && a.DocLine == docLine && a.TrnCode == trnCode;
}

} // namespace

TReceiptKeep::TReceiptKeep(std::string path) : path_(std::move(path)) {}

TReceiptKeep::~TReceiptKeep() = default;

bool TReceiptKeep::OpenFile() {
    return file_.IsOpen() || file_.Open(path_);
}

bool TReceiptKeep::Write(const std::string& lines, bool force) {
    const bool done = OpenFile() && file_.Append(lines, force);
    if (done)
        failureLogged_ = false;
    else
        Failed();
    return done;
}

void TReceiptKeep::Failed() {
    if (failureLogged_) return;
    failureLogged_ = true;
    WriteLog("Receipt journal " + path_ + " cannot be written (" + std::strerror(errno) +
                 "): a receipt cut by a stop is not ended at the next start",
             0);
}

std::vector<TKeptReceipt> TReceiptKeep::Load() {
    TJournalText text;
    if (!ReadJournal(path_, text)) {
        WriteLog("Receipt journal " + path_ + " cannot be read (" + std::strerror(errno) +
                     "): it is not written over, and receipts are printed without a journal until it can be read",
                 0);
        return {};
    }
    std::map<int, TKeptReceipt> receipts;
    std::map<int, std::size_t> announced; // records a receipt's first line announced
    int maxSeq = 0;
    std::size_t bad = text.Damaged + text.Unreadable;
    // Only whole lines: the last one may be torn.
    for (const std::string& line : text.Lines) {
        const std::vector<std::string> f = SplitTabs(line);
        int seq = 0;
        if (f.size() < 2 || f[0].size() != 1 || !TryStrToInt(f[1], seq) || seq <= 0) {
            ++bad;
            continue;
        }
        maxSeq = std::max(maxSeq, seq);
        TFieldReader r(f, 2);
        const char kind = f[0][0];
        if (kind == 'O') {
            TKeptReceipt k;
            k.Seq = seq;
            int count = 0;
            TKeptNumbers& n = k.Numbers;
            if (!(r.Int(k.FiscalEcr) && r.Int(k.DocUniqID) && r.Int(count) && r.Int(n.EcrSerial) && r.Int(n.OperNo) &&
                  r.Int(n.Bon) && r.Int(n.Zeroing) && r.AtEnd() && count > 0)) {
                ++bad;
                continue;
            }
            receipts[seq] = std::move(k);
            announced[seq] = static_cast<std::size_t>(count);
            continue;
        }
        auto it = receipts.find(seq);
        if (it == receipts.end()) {
            ++bad;
            continue;
        }
        TKeptReceipt& k = it->second;
        bool ok = true;
        switch (kind) {
        case 'Q': {
            TRelayRecord rec;
            int role = 0, hasLine = 0;
            TLineKey key;
            ok = r.Int(role) && r.Int(rec.DocUniqID) && r.Int(hasLine) &&
                 r.Optional(key.Plu, [&](std::int64_t& v) { return r.Int64(v); }) &&
                 r.Optional(key.Cena, [&](Currency& v) { return r.Money(v); }) &&
                 r.Optional(key.Vat, [&](int& v) { return r.Int(v); }) && r.Text(rec.Text) && r.AtEnd() &&
                 role >= static_cast<int>(TRecordRole::Text) && role <= static_cast<int>(TRecordRole::Mark) &&
                 k.Records.size() < announced[seq];
            if (!ok) break;
            rec.Role = static_cast<TRecordRole>(role);
            if (hasLine) {
                key.DocUniqID = rec.DocUniqID;
                rec.Line = key;
            }
            k.Records.push_back(std::move(rec));
            k.Results.push_back(TKeptReceipt::kNoResult);
            break;
        }
        case 'R': {
            int index = 0, err = 0;
            ok = r.Int(index) && r.Int(err) && r.AtEnd() && index >= 0 &&
                 static_cast<std::size_t>(index) < k.Results.size();
            if (ok) k.Results[static_cast<std::size_t>(index)] = err;
            break;
        }
        case 'L': {
            TKeptLine line;
            int index = 0;
            ok = r.Int(index) && ReadLine(r, line.Line) && r.AtEnd() && index >= 0 &&
                 static_cast<std::size_t>(index) < k.Results.size();
            if (!ok) break;
            line.Line.KeptSeq = seq;
            k.Lines.push_back(line);
            // A confirmed line is the result 0 of its record.
            int& result = k.Results[static_cast<std::size_t>(index)];
            if (result == TKeptReceipt::kNoResult) result = 0;
            break;
        }
        case 'S': {
            int docSrvID = 0, docLine = 0, trnCode = 0;
            ok = r.Int(docSrvID) && r.Int(docLine) && r.Int(trnCode) && r.AtEnd();
            for (TKeptLine& l : k.Lines)
                if (ok && SameLine(l.Line, docSrvID, docLine, trnCode)) l.Staged = true;
            break;
        }
        case 'N': {
            TKeptNumbers n;
            ok = r.Int(n.EcrSerial) && r.Int(n.OperNo) && r.Int(n.Bon) && r.Int(n.Zeroing) && r.AtEnd();
            if (ok) k.Numbers = n;
            break;
        }
        case 'M':
            ok = r.AtEnd();
            k.Marked = true;
            break;
        case 'E':
            ok = r.AtEnd();
            k.Ended = true;
            break;
        default:
            ok = false;
            break;
        }
        if (!ok) ++bad;
    }
    if (bad) WriteLog("Receipt journal " + path_ + ": " + std::to_string(bad) + " unreadable lines passed over", 0);
    nextSeq_ = std::max(nextSeq_, maxSeq + 1);
    loaded_ = true;
    open_.clear();
    std::vector<TKeptReceipt> kept;
    for (auto& [seq, k] : receipts) {
        // A receipt written only in part never had its first sale sent.
        if (k.Ended || k.Records.size() != announced[seq]) continue;
        open_.insert(seq);
        kept.push_back(std::move(k));
    }
    return kept;
}

int TReceiptKeep::Begin(int fiscalEcr, int docUniqID, const TKeptNumbers& n,
                        const std::vector<TRelayRecord>& records) {
    if (!loaded_) Load(); // what the file holds is not written over
    if (!loaded_) return 0;
    const int seq = nextSeq_++;
    std::string lines = Join({"O", Num(seq), Num(fiscalEcr), Num(docUniqID), Num(static_cast<std::int64_t>(records.size())),
                              Num(n.EcrSerial), Num(n.OperNo), Num(n.Bon), Num(n.Zeroing)});
    for (const TRelayRecord& rec : records) {
        const TLineKey none;
        const TLineKey& key = rec.Line ? *rec.Line : none;
        lines += Join({"Q", Num(seq), Num(static_cast<int>(rec.Role)), Num(rec.DocUniqID), rec.Line ? "1" : "0",
                       OptionalNum(key.Plu), key.Cena ? Num(key.Cena->Raw()) : std::string(), OptionalNum(key.Vat),
                       JournalHex(rec.Text)});
    }
    // Every receipt before has ended: the file starts again with this one.
    if (open_.empty() && (!OpenFile() || !file_.Truncate())) {
        Failed();
        return 0;
    }
    if (!Write(lines, true)) return 0;
    open_.insert(seq);
    return seq;
}

void TReceiptKeep::Result(int seq, int index, int err, bool force) {
    if (seq) Write(Join({"R", Num(seq), Num(index), Num(err)}), force);
}

void TReceiptKeep::Confirmed(int seq, int index, const TStagedLine& line) {
    if (seq) Write("L\t" + Num(seq) + '\t' + Num(index) + '\t' + LineFields(line) + '\n', true);
}

void TReceiptKeep::Staged(int seq, const TStagedLine& line) {
    if (seq) Write(Join({"S", Num(seq), Num(line.DocSrvID), Num(line.DocLine), Num(line.TrnCode)}), false);
}

void TReceiptKeep::Numbers(int seq, const TKeptNumbers& n) {
    if (seq) Write(Join({"N", Num(seq), Num(n.EcrSerial), Num(n.OperNo), Num(n.Bon), Num(n.Zeroing)}), false);
}

void TReceiptKeep::Marked(int seq) {
    if (seq) Write(Join({"M", Num(seq)}), true);
}

void TReceiptKeep::Ended(int seq) {
    if (!seq) return;
    Write(Join({"E", Num(seq)}), true);
    open_.erase(seq);
}
