#include "accountingfeed/ExportTarget.h"

#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"
#include "dbf/DbfTakeBack.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> TExportLayout::DbfFields() const {
    std::vector<std::string> fields;
    for (const TExportColumn& c : Columns)
        if (c.Dbf) fields.emplace_back(c.Dbf);
    return fields;
}

std::string DbfFieldName(const char* definition) {
    std::string name(definition);
    name.resize(name.find(','));
    return AnsiUpperCase(name);
}

TLayoutRow::TLayoutRow(const TExportLayout& layout, const TIBSQL& selection, int kind)
    : layout_(&layout), selection_(&selection), kind_(kind) {
    for (const TExportColumn& c : layout.Columns) {
        int i = -1;
        if (c.Source) {
            i = selection.FieldIndex(c.Source);
            if (i < 0) throw EIBError(std::string("Field '") + c.Source + "' not found");
        }
        index_.push_back(i);
    }
}

const TIBValue* TLayoutRow::Value(std::size_t i) const {
    const int n = index_.at(i);
    if (n < 0) return nullptr;
    return selection_ ? &selection_->Fields(static_cast<std::size_t>(n)) : &kept_[i];
}

TLayoutRow TLayoutRow::Kept() const {
    TLayoutRow kept(*this);
    kept.selection_ = nullptr;
    kept.kept_.clear();
    for (std::size_t i = 0; i < index_.size(); ++i)
        kept.kept_.push_back(index_[i] < 0 ? TIBValue() : *Value(i));
    return kept;
}

TDateTime WholeMilliseconds(TDateTime moment) {
    const double days = std::floor(moment.Value);
    // Ten-thousandths of a second as the database keeps them, then cut.
    const long long tenths = std::llround((moment.Value - days) * kMSecsPerDay * 10);
    return TDateTime(days + static_cast<double>(tenths / 10) / kMSecsPerDay);
}

std::string PlainText(const TIBValue& v) {
    switch (v.Type()) {
    case TIBFieldType::SmallInt:
    case TIBFieldType::Integer:
    case TIBFieldType::BigInt: {
        if (v.Scale() == 0) return std::to_string(v.AsInt64());
        std::string text = v.AsCurrency().ToString(4);
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text == "-0" ? "0" : text;
    }
    case TIBFieldType::Float:
    case TIBFieldType::Double:
        return FloatToStr(v.AsDouble());
    default:
        return v.AsString();
    }
}

std::string TextField(const TIBValue& v, TTextForm form) {
    switch (form) {
    case TTextForm::Plain:
        return PlainText(v);
    case TTextForm::Amount:
        return v.AsCurrency().ToString(2);
    case TTextForm::Quantity:
        return v.AsCurrency().ToString(3);
    case TTextForm::Date:
        return FormatDateTime("yyyymmdd", WholeMilliseconds(v.AsDateTime()));
    case TTextForm::Time:
        return FormatDateTime("hh:nn:ss", WholeMilliseconds(v.AsDateTime()));
    case TTextForm::None:
        break;
    }
    return {};
}

std::string TStoredRecord::Value(const std::string& source) const {
    auto it = Values.find(AnsiUpperCase(source));
    return it == Values.end() ? std::string() : it->second;
}

namespace {

std::string SystemError(const std::string& what, const std::string& fileName, int err) {
    return what + " \"" + fileName + "\". " + std::strerror(err);
}

std::string SourceKey(const TExportColumn& c) {
    return c.Source ? AnsiUpperCase(c.Source) : "#KIND";
}

} // namespace

// --- Text files ------------------------------------------------------------------

void TTextTarget::Open(const std::string& fileName, bool mustExist) {
    Close();
    int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC | (mustExist ? 0 : O_CREAT), 0666);
    if (fd < 0) throw EFileError(SystemError("Cannot open file", fileName, errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        throw EFileError(SystemError("Cannot open file", fileName, err));
    }
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        int err = errno;
        ::close(fd);
        throw EFileError(SystemError("Cannot open file", fileName, err));
    }
    fd_ = fd;
    size_ = end;
    fileName_ = fileName;
}

void TTextTarget::Close() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

std::string TTextTarget::Line(const TLayoutRow& row) {
    std::string line;
    const auto& columns = row.Layout().Columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Text == TTextForm::None) continue;
        const TIBValue* v = row.Value(i);
        line += v ? TextField(*v, columns[i].Text) : std::to_string(row.Kind());
        line += ';';
    }
    line += "\r\n";
    return line;
}

void TTextTarget::Write(const TLayoutRow& row) {
    if (fd_ < 0) throw EFileError("Cannot write to a closed file");
    const std::string line = Line(row);
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n =
            ::pwrite(fd_, line.data() + done, line.size() - done, size_ + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // The part written stays until the run takes it back.
            size_ += static_cast<std::int64_t>(done);
            throw EFileError(SystemError("Stream write error on", fileName_, errno));
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += static_cast<std::int64_t>(line.size());
}

void TTextTarget::Flush() {
    if (::fdatasync(fd_) != 0) throw EFileError(SystemError("Cannot flush file", fileName_, errno));
}

void TTextTarget::CutBack(std::int64_t mark) {
    if (mark > size_) return; // nothing written after it
    if (::ftruncate(fd_, static_cast<off_t>(mark)) != 0 || ::fdatasync(fd_) != 0)
        throw EFileError(SystemError("Cannot take the records back from", fileName_, errno));
    size_ = mark;
}

std::vector<TStoredRecord> TTextTarget::ReadAfter(std::int64_t mark) {
    std::vector<TStoredRecord> records;
    if (mark >= size_) return records;
    std::string text(static_cast<std::size_t>(size_ - mark), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n =
            ::pread(fd_, text.data() + got, text.size() - got, mark + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw EFileError(SystemError("Cannot read file", fileName_, n < 0 ? errno : EIO));
        got += static_cast<std::size_t>(n);
    }
    const auto& columns = Layout().Columns;
    std::size_t pos = 0;
    for (std::size_t eol; (eol = text.find("\r\n", pos)) != std::string::npos; pos = eol + 2) {
        TStoredRecord r;
        r.Start = mark + static_cast<std::int64_t>(pos);
        r.End = mark + static_cast<std::int64_t>(eol + 2);
        std::size_t field = pos;
        for (const TExportColumn& c : columns) {
            if (c.Text == TTextForm::None) continue;
            std::size_t semi = text.find(';', field);
            if (semi == std::string::npos || semi > eol) break;
            r.Values[SourceKey(c)] = text.substr(field, semi - field);
            field = semi + 1;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// --- DBF tables ------------------------------------------------------------------

TDbfTarget::TDbfTarget(const TExportLayout& layout) : TExportTarget(layout) {
    table_.SetExclusive(true);
    table_.SetTableLanguage(tlOem);
    table_.SetCreateIfNotFound(true);
    table_.DbfFields() = layout.DbfFields();
}

std::string TDbfTarget::ResolveFileName(const std::string& fileName) const {
    TTzDbf probe;
    probe.SetDbfFileName(fileName);
    return probe.DbfFileName();
}

void TDbfTarget::Open(const std::string& fileName, bool mustExist) {
    Close();
    table_.SetDbfFileName(fileName);
    table_.SetCreateIfNotFound(!mustExist);
    // The recovery counts the records the file holds, whatever its header says.
    table_.SetAutoFixRecCount(mustExist);
    const bool wereOn = DbfExceptionsOff();
    try {
        table_.Open();
    } catch (...) {
        if (wereOn) DbfExceptionsOn();
        throw;
    }
    if (wereOn) DbfExceptionsOn();
}

void TDbfTarget::Close() noexcept {
    if (!table_.Active()) return;
    try {
        table_.Close();
    } catch (...) {
        // The header was written at the last flush, before the last commit.
    }
}

void TDbfTarget::Write(const TLayoutRow& row) {
    table_.Append();
    const auto& columns = Layout().Columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TExportColumn& c = columns[i];
        if (!c.Dbf) continue;
        TDbfField& f = table_.FieldByName(DbfFieldName(c.Dbf));
        const TIBValue* v = row.Value(i);
        switch (c.Fill) {
        case TDbfForm::IntegerText:
            f.SetAsString(std::to_string(v ? v->AsInt64() : row.Kind()));
            break;
        case TDbfForm::DateText:
            f.SetAsString(TextField(*v, TTextForm::Date));
            break;
        case TDbfForm::TimeText:
            f.SetAsString(TextField(*v, TTextForm::Time));
            break;
        case TDbfForm::Integer:
            f.SetAsInteger(v->AsInt64());
            break;
        case TDbfForm::Currency:
            f.SetAsCurrency(v->AsCurrency());
            break;
        case TDbfForm::Date:
            f.SetAsDateTime(TDateTime(std::floor(v->AsDateTime().Value)));
            break;
        case TDbfForm::Zero:
            f.SetAsString("0");
            break;
        case TDbfForm::None:
            break;
        }
    }
    if (!table_.Post()) throw EVazidError(DbfErrorText());
}

std::int64_t TDbfTarget::Mark() {
    return table_.RecordCount();
}

void TDbfTarget::CutBack(std::int64_t mark) {
    if (mark > table_.RecordCount()) return;
    if (!DbfTakeBack(table_, mark)) throw EVazidError(DbfErrorText());
    Flush();
}

void TDbfTarget::Flush() {
    table_.SelectArea("Flush");
    TDbfTable& t = *dbf::CurrentTable();
    int err = 0;
    if (!WriteDbfHeader(t, true, err))
        throw EVazidError("Unable to write the header of " + t.Path + ": " + std::strerror(err));
    if (!t.File.Flush()) throw EVazidError("Unable to flush file " + t.Path + " [FlushFile]");
}

std::vector<TStoredRecord> TDbfTarget::ReadAfter(std::int64_t mark) {
    std::vector<TStoredRecord> records;
    const std::int64_t count = table_.RecordCount();
    const auto& columns = Layout().Columns;
    for (std::int64_t n = mark + 1; n <= count; ++n) {
        table_.SetRecNo(n);
        TStoredRecord r;
        r.Start = n - 1;
        r.End = n;
        for (const TExportColumn& c : columns) {
            if (!c.Dbf) continue;
            TDbfField& f = table_.FieldByName(DbfFieldName(c.Dbf));
            std::string& value = r.Values[SourceKey(c)];
            switch (c.Fill) {
            case TDbfForm::IntegerText:
            case TDbfForm::DateText:
            case TDbfForm::TimeText:
                value = f.AsString();
                break;
            case TDbfForm::Integer:
                value = std::to_string(f.AsInteger());
                break;
            case TDbfForm::Currency:
                value = f.AsCurrency().ToString(4);
                break;
            case TDbfForm::Date:
                value = FormatDateTime("yyyymmdd", f.AsDateTime());
                break;
            case TDbfForm::Zero:
            case TDbfForm::None:
                break;
            }
        }
        records.push_back(std::move(r));
    }
    return records;
}
