#include "common/ui/db/DBCtrls.h"

#include "common/QtText.h"
#include "common/ui/db/DBControls.h"
#include "platform/IBClient.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

// --- TFieldDataLink ---------------------------------------------------------------

TFieldDataLink::TFieldDataLink(std::function<void()> reload) : reload_(std::move(reload)) {
    auto reload_all = [this] {
        if (!beginning_) reload_();
    };
    link_.OnActiveChange = [this, reload_all] {
        Resolve();
        reload_all();
    };
    link_.OnScroll = reload_all;
    link_.OnStateChange = reload_all;
    link_.OnDataChange = [this, reload_all](TField* f) {
        if (!f || f == field_) reload_all();
    };
    link_.OnUpdateRecord = [this] {
        if (OnUpdateRecord) OnUpdateRecord();
    };
}

void TFieldDataLink::SetDataSet(TDataSet* dataSet) {
    link_.SetDataSet(dataSet);
    Resolve();
    reload_();
}

void TFieldDataLink::SetFieldName(const std::string& name) {
    fieldName_ = name;
    Resolve();
    reload_();
}

void TFieldDataLink::Resolve() {
    TDataSet* ds = DataSet();
    field_ = ds && ds->Active() && !fieldName_.empty() ? ds->FindField(fieldName_) : nullptr;
}

bool TFieldDataLink::CanEdit() const {
    TDataSet* ds = DataSet();
    if (!field_ || !ds || !ds->Active() || field_->ReadOnly) return false;
    if (ds->Editing()) return true;
    return ds->IsEmpty() ? ds->CanInsert() : ds->CanModify();
}

bool TFieldDataLink::BeginEdit(QWidget* owner) {
    TDataSet* ds = DataSet();
    if (!CanEdit()) return false;
    if (ds->Editing()) return true;
    beginning_ = true;
    bool ok = false;
    RunDataAction(owner, [&] { ok = ds->Edit(); });
    beginning_ = false;
    return ok;
}

// --- TDBEdit ----------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), link_([this] { Reload(); }) {
    link_.OnUpdateRecord = [this] { WriteField(); };
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::Typed);
    Reload();
}

QString TDBEdit::FieldText(bool forTyping) const {
    TField* f = Field();
    if (!f) return {};
    return ToQString(forTyping ? f->AsString() : f->DisplayText());
}

void TDBEdit::SetControlReadOnly(bool on) {
    controlReadOnly_ = on;
    if (!pending_) Reload();
    else setReadOnly(on || !link_.CanEdit());
}

void TDBEdit::Reload() {
    pending_ = false;
    TField* f = Field();
    setReadOnly(controlReadOnly_ || !link_.CanEdit());
    setMaxLength(MaxLength > 0 ? MaxLength : f && f->IsText() && f->Size() > 0 ? f->Size() : 32767);
    setText(FieldText(hasFocus()));
}

void TDBEdit::Typed() {
    if (pending_) return;
    const QString typed = text();
    const int cursor = cursorPosition();
    if (!link_.BeginEdit(this)) {
        Reload();
        return;
    }
    // Starting the edit may have shown the record again: keep what was typed.
    setText(typed);
    setCursorPosition(cursor);
    pending_ = true;
}

void TDBEdit::WriteField() {
    if (!pending_ || !Field()) return;
    Field()->SetAsString(FromQString(text()));
    pending_ = false;
}

bool TDBEdit::UpdateRecord() {
    return RunDataAction(this, [this] { WriteField(); });
}

void TDBEdit::focusInEvent(QFocusEvent* e) {
    if (!pending_) setText(FieldText(true));
    QLineEdit::focusInEvent(e);
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (pending_ && !UpdateRecord()) {
        // The field refused the text: back to it, as it was typed.
        CallLater(this, [this] {
            setFocus();
            selectAll();
        });
        return;
    }
    if (!pending_) setText(FieldText(false));
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && pending_) {
        pending_ = false;
        setText(FieldText(true));
        selectAll();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// --- TDBDateEdit ------------------------------------------------------------------

namespace {

QIcon CalendarIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(200, 40, 40));
    for (int y = 8; y < 14; y += 3)
        for (int x = 3; x < 14; x += 3) p.drawPoint(x, y);
    return QIcon(pm);
}

// The calendar dialog of both date boxes; true with the chosen date.
bool RunCalendar(QWidget* owner, const QString& title, TDateTime& date) {
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto* calendar = new QCalendarWidget(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(calendar);
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    calendar->setSelectedDate(QDate(y, m, d));
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QDate chosen = calendar->selectedDate();
    date = EncodeDate(chosen.year(), chosen.month(), chosen.day());
    return true;
}

} // namespace

TDBDateEdit::TDBDateEdit(QWidget* parent) : TDBEdit(parent) {
    QAction* calendar = addAction(CalendarIcon(), QLineEdit::TrailingPosition);
    connect(calendar, &QAction::triggered, this, &TDBDateEdit::PickDate);
}

void TDBDateEdit::SetFourDigitYear(bool on) {
    fourDigitYear_ = on;
    Reload();
}

QString TDBDateEdit::FieldText(bool forTyping) const {
    TField* f = Field();
    if (!f || f->IsNull()) return {};
    if (!fourDigitYear_) return TDBEdit::FieldText(forTyping);
    std::string format = FormatSettings().ShortDateFormat;
    if (format.find("yyyy") == std::string::npos)
        if (std::size_t y = format.find("yy"); y != std::string::npos) format.replace(y, 2, "yyyy");
    return ToQString(FormatDateTime(format, f->AsDateTime()));
}

void TDBDateEdit::PickDate() {
    TField* f = Field();
    if (!f || !link_.CanEdit()) return;
    TDateTime date = f->IsNull() ? Date() : f->AsDateTime();
    if (!RunCalendar(this, DialogTitle, date) || !link_.BeginEdit(this)) return;
    RunDataAction(this, [&] { f->SetAsDateTime(date); });
}

// --- TDateEdit --------------------------------------------------------------------

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent) {
    QAction* calendar = addAction(CalendarIcon(), QLineEdit::TrailingPosition);
    connect(calendar, &QAction::triggered, this, &TDateEdit::PickDate);
}

bool TDateEdit::GetDate(TDateTime& date) const {
    return !IsEmpty() && TryStrToDate(FromQString(text().trimmed()), date);
}

void TDateEdit::SetDate(TDateTime date) { setText(ToQString(DateToStr(date))); }

void TDateEdit::PickDate() {
    TDateTime date;
    if (!GetDate(date)) date = Date();
    if (RunCalendar(this, DialogTitle, date)) SetDate(date);
}

// --- TDBText ----------------------------------------------------------------------

TDBText::TDBText(QWidget* parent) : QLabel(parent), link_([this] { Refresh(); }) {}

void TDBText::Refresh() {
    setText(link_.Field() ? ToQString(link_.Field()->DisplayText()) : QString());
}

// --- TDBMemo ----------------------------------------------------------------------

namespace {

QString MemoToQString(const std::string& text) {
    QString s = ToQString(text);
    s.replace("\r\n", "\n");
    return s;
}

} // namespace

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), link_([this] { Reload(); }) {
    link_.OnUpdateRecord = [this] { WriteField(); };
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::Typed);
    Reload();
}

void TDBMemo::Reload() {
    pending_ = false;
    loading_ = true;
    setReadOnly(!link_.CanEdit());
    TField* f = link_.Field();
    setPlainText(f ? MemoToQString(f->AsString()) : QString());
    loading_ = false;
}

void TDBMemo::Typed() {
    if (loading_) return;
    if (MaxLength > 0 && toPlainText().size() > MaxLength) {
        loading_ = true;
        QTextCursor c = textCursor();
        setPlainText(toPlainText().left(MaxLength));
        c.setPosition(std::min(c.position(), MaxLength));
        setTextCursor(c);
        loading_ = false;
    }
    if (pending_) return;
    const QString typed = toPlainText();
    const int cursor = textCursor().position();
    if (!link_.BeginEdit(this)) {
        Reload();
        return;
    }
    loading_ = true;
    if (toPlainText() != typed) setPlainText(typed);
    QTextCursor c = textCursor();
    c.setPosition(std::min<int>(cursor, typed.size()));
    setTextCursor(c);
    loading_ = false;
    pending_ = true;
}

void TDBMemo::WriteField() {
    if (!pending_ || !link_.Field()) return;
    QString text = toPlainText();
    text.replace("\n", "\r\n");
    link_.Field()->SetAsString(FromQString(text));
    pending_ = false;
}

bool TDBMemo::UpdateRecord() {
    return RunDataAction(this, [this] { WriteField(); });
}

void TDBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (pending_ && !UpdateRecord()) CallLater(this, [this] { setFocus(); });
}

// --- TDBLookupCombo ---------------------------------------------------------------

TDBLookupCombo::TDBLookupCombo(QWidget* parent) : QComboBox(parent), link_([this] { Reload(); }) {
    setEditable(false);
    listLink_.OnActiveChange = [this] { FillList(); };
    listLink_.OnRowsChanged = [this](const TRowChange&) { FillList(); };
    listLink_.OnDataChange = [this](TField*) { FillList(); };
    connect(this, &QComboBox::activated, this, &TDBLookupCombo::Choose);
}

void TDBLookupCombo::SetListSource(TDataSet* list, const std::string& keyField, const std::string& listField) {
    keyField_ = keyField;
    listField_ = listField;
    listLink_.SetDataSet(list);
    FillList();
}

void TDBLookupCombo::SetEmptyItem(const QString& text, TFieldValue value) {
    emptyItem_ = std::make_pair(text, std::move(value));
    FillList();
}

void TDBLookupCombo::FillList() {
    const TFieldValue shown = KeyValue();
    QSignalBlocker block(this);
    clear();
    keys_.clear();
    if (emptyItem_) {
        addItem(emptyItem_->first);
        keys_.push_back(emptyItem_->second);
    }
    TDataSet* list = listLink_.DataSet();
    TField* key = list && list->Active() ? list->FindField(keyField_) : nullptr;
    TField* text = list && list->Active() ? list->FindField(listField_) : nullptr;
    if (key && text) {
        for (int r = 0; r < list->RecordCount(); ++r) {
            addItem(ToQString(text->DisplayTextAt(r)));
            keys_.push_back(key->ValueAt(r));
        }
    }
    if (link_.Field()) Reload();
    else SetKeyValue(shown);
}

void TDBLookupCombo::Reload() {
    if (TField* f = link_.Field()) SetKeyValue(f->Value());
    setEnabled(!link_.Field() || link_.CanEdit());
}

TFieldValue TDBLookupCombo::KeyValue() const {
    int i = currentIndex();
    return i >= 0 && static_cast<std::size_t>(i) < keys_.size() ? keys_[static_cast<std::size_t>(i)] : TFieldValue();
}

void TDBLookupCombo::SetKeyValue(const TFieldValue& key) {
    QSignalBlocker block(this);
    int found = -1;
    if (!key.IsNull())
        for (std::size_t i = 0; i < keys_.size() && found < 0; ++i)
            if (keys_[i] == key) found = static_cast<int>(i);
    setCurrentIndex(found);
}

void TDBLookupCombo::Choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return;
    if (TField* f = link_.Field()) {
        if (!link_.BeginEdit(this) ||
            !RunDataAction(this, [&] { f->SetValue(keys_[static_cast<std::size_t>(index)]); })) {
            Reload();
            return;
        }
    }
    {
        QSignalBlocker block(this);
        setCurrentIndex(index);
    }
    emit Changed();
}
