// The export files: record layouts, and the two kinds of target file that
// the export runs write into.
//
// A layout lists the columns of one kind's record in order; each names the
// selection column it comes from and how it is written into a text line and
// into a DBF record (a column may belong to only one of the two). Text
// lines are the fields each followed by ";" and CR LF at the end; DBF tables
// are created from the layout's field definitions when they are missing.
//
// A target is opened for one run and appends records at the end of the
// file; Flush hands what was written to the disk (a DBF table's header
// included), and the run calls it before every commit of marks, so that a
// committed mark always has its record on the disk. Its position (Mark: bytes of a text file,
// records of a DBF table) lets a run take back what it wrote since (CutBack), and ReadAfter reads
// those records again for the recovery of a run that was cut short. Failures raise: EFileError for
// text files, EVazidError for DBF tables.
#pragma once

#include "dbf/TzDbf.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TTextForm {
    None,     // not in text lines
    Plain,    // the shortest decimal form: "2.5", "3"
    Amount,   // "%0.2f" of the value as money
    Quantity, // "%0.3f"
    Date,     // "yyyymmdd" of a moment
    Time,     // "hh:nn:ss"
};

enum class TDbfForm {
    None,        // not in DBF records
    IntegerText, // a whole number as its decimal text
    DateText,    // "yyyymmdd" into a text field
    TimeText,    // "hh:nn:ss" into a text field
    Integer,     // a whole number
    Currency,    // an amount or quantity, written with the field's decimals
    Date,        // the day into a date field
    Zero,        // the constant "0" (OBRAB, JOINED)
};

struct TExportColumn {
    const char* Source; // the selection's column; nullptr: the record kind
    TTextForm Text;
    const char* Dbf; // "docid,C,10,0"; nullptr when not in DBF records
    TDbfForm Fill;
};

struct TExportLayout {
    std::vector<TExportColumn> Columns;
    std::vector<std::string> DbfFields() const;
};

// The current row of a selection as a layout reads it; the columns are
// looked up once, when the selection has run.
class TLayoutRow {
public:
    TLayoutRow(const TExportLayout& layout, const TIBSQL& selection, int kind = 0);
    const TExportLayout& Layout() const { return *layout_; }
    // The value of column i; nullptr for the record kind.
    const TIBValue* Value(std::size_t i) const;
    int Kind() const { return kind_; }
    // The current row's values, kept when the selection moves on.
    TLayoutRow Kept() const;

private:
    const TExportLayout* layout_;
    const TIBSQL* selection_; // nullptr: a kept row
    std::vector<int> index_;
    std::vector<TIBValue> kept_;
    int kind_;
};

// A moment cut to whole milliseconds: the database keeps ten-thousandths of
// a second, and rounding 23:59:59.9999 to the nearest millisecond would
// move a sale into the next day.
TDateTime WholeMilliseconds(TDateTime moment);
// The text of a value in a text line.
std::string TextField(const TIBValue& value, TTextForm form);
// The shortest decimal text of a number column ("2.5", "3", "-0.125").
std::string PlainText(const TIBValue& value);

// A record read back from a file, for the recovery of a run: where it starts
// and ends (marks) and its values as texts by source column (upper case;
// "#KIND" for the record kind): whole numbers and amounts as decimal texts,
// dates as "yyyymmdd".
struct TStoredRecord {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::map<std::string, std::string> Values;
    std::string Value(const std::string& source) const;
};

class TExportTarget {
public:
    explicit TExportTarget(const TExportLayout& layout) : layout_(layout) {}
    virtual ~TExportTarget() = default;
    TExportTarget(const TExportTarget&) = delete;
    TExportTarget& operator=(const TExportTarget&) = delete;

    const TExportLayout& Layout() const { return layout_; }
    // The file the target writes for a configured name (a DBF name without
    // extension gets ".DBF").
    virtual std::string ResolveFileName(const std::string& fileName) const { return fileName; }
    // Opens the file at its end; a missing file is created unless `mustExist`.
    virtual void Open(const std::string& fileName, bool mustExist = false) = 0;
    virtual void Close() noexcept = 0;
    virtual bool Active() const = 0;

    // Appends the record of the row.
    virtual void Write(const TLayoutRow& row) = 0;
    virtual std::int64_t Mark() = 0;
    // Removes everything after the mark (a partly written record included).
    virtual void CutBack(std::int64_t mark) = 0;
    // The whole records after the mark, in file order.
    virtual std::vector<TStoredRecord> ReadAfter(std::int64_t mark) = 0;
    // Hands what was written to the disk.
    virtual void Flush() = 0;

private:
    const TExportLayout& layout_;
};

// A text file, opened for this program alone (an advisory lock that fails
// while another program holds one); written a line at a time.
class TTextTarget : public TExportTarget {
public:
    using TExportTarget::TExportTarget;
    ~TTextTarget() override { Close(); }

    void Open(const std::string& fileName, bool mustExist = false) override;
    void Close() noexcept override;
    bool Active() const override { return fd_ >= 0; }
    void Write(const TLayoutRow& row) override;
    std::int64_t Mark() override { return size_; }
    void CutBack(std::int64_t mark) override;
    std::vector<TStoredRecord> ReadAfter(std::int64_t mark) override;
    void Flush() override;

    // The line of a row, CR LF included.
    static std::string Line(const TLayoutRow& row);

private:
    std::string fileName_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// A DBF table in the OEM table language, opened exclusively; created from
// the layout when missing. Flush writes the header with the record count
// and hands the file to the disk.
class TDbfTarget : public TExportTarget {
public:
    explicit TDbfTarget(const TExportLayout& layout);
    ~TDbfTarget() override { Close(); }

    std::string ResolveFileName(const std::string& fileName) const override;
    void Open(const std::string& fileName, bool mustExist = false) override;
    void Close() noexcept override;
    bool Active() const override { return table_.Active(); }
    void Write(const TLayoutRow& row) override;
    std::int64_t Mark() override;
    void CutBack(std::int64_t mark) override;
    std::vector<TStoredRecord> ReadAfter(std::int64_t mark) override;
    void Flush() override;

    TTzDbf& Table() { return table_; }

private:
    TTzDbf table_;
};

// The field name of a DBF definition ("docid,C,10,0" -> "DOCID").
std::string DbfFieldName(const char* definition);
