#include "backoffice/reports/Period.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace reports {

const char* const kAccountSearchSQL =
    "SELECT A.AccId, T.Name AS TitulName, A.Saldo, A.BonusToGive, A.Available, A.Block, "
    "M.PersonID, "
    "M.Name AS MemberName, C.CardId, C.CardNum FROM Accounts A "
    "LEFT OUTER JOIN Members T ON ((A.AccID = T.AccID) AND (T.AccMemID = 0)) "
    "LEFT OUTER JOIN Members M ON (A.AccId = M.AccId) "
    "LEFT OUTER JOIN Cards C ON ((C.AccId = M.AccId) AND (C.AccMemID = M.AccMemID)) "
    "ORDER BY A.AccId, M.PersonID, C.CardId";

namespace {

const std::string kInvalid = "Невалидни Входни Данни";

bool IsZero(TDateTime t) {
    return std::abs(t.Value) < 0.00001;
}

TDBLocator* Locator(QWidget* parent, TDataSet* ds, const char* field) {
    auto* l = new TDBLocator(parent);
    l->DataField = field;
    l->TimeOut = 100;
    l->SetDataSet(ds);
    return l;
}

QGroupBox* LocatorPair(QWidget* parent, const char* caption, const char* label1, TDBLocator* l1,
                       const char* label2, TDBLocator* l2) {
    auto* box = new QGroupBox(U(caption), parent);
    auto* form = new QFormLayout(box);
    l1->setParent(box);
    l2->setParent(box);
    form->addRow(U(label1), l1);
    form->addRow(U(label2), l2);
    return box;
}

} // namespace

TDateTime ToDateTime(const QDate& date, const QTime& time) {
    return EncodeDate(date.year(), date.month(), date.day()) +
           EncodeTime(time.hour(), time.minute(), time.second(), time.msec()).Value;
}

QDate DateOf(TDateTime moment) {
    int y, m, d;
    DecodeDate(moment, y, m, d);
    return QDate(y, m, d);
}

QTime TimeOf(TDateTime moment) {
    int h, n, s, ms;
    DecodeTime(moment, h, n, s, ms);
    return QTime(h, n, s, ms);
}

TfmPeriod::TfmPeriod(TIBDatabase& db, TPeriodLayout layout, TDateTime highestEnd,
                     TDateTime lowestStart, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent), layout_(layout), highestEnd_(highestEnd),
      lowestStart_(lowestStart), ibqAccTypes(&Transaction), ibqAccs(&Transaction) {
    setWindowTitle(U("Период"));
    ibqAccTypes.SelectSQL = "SELECT TypeID, AccName\nFROM AccTypes\nORDER BY TypeID";
    ibqAccs.SelectSQL = kAccountSearchSQL;

    auto* top = new QVBoxLayout(this);
    gbAccTypes = new QGroupBox(this);
    auto* typeRow = new QHBoxLayout(gbAccTypes);
    typeRow->addWidget(new QLabel(U("Тип Сметка"), gbAccTypes));
    dbcbAccType = new TDBLookupCombo(gbAccTypes);
    dbcbAccType->SetListSource(&ibqAccTypes, "TypeID", "AccName");
    dbcbAccType->SetEmptyItem(U("Всички сметки"), TFieldValue::FromInt64(0));
    typeRow->addWidget(dbcbAccType, 1);
    top->addWidget(gbAccTypes);

    gbDates = new QGroupBox(this);
    auto* dates = new QFormLayout(gbDates);
    dtpFromDate = new QDateEdit(gbDates);
    dtpToDate = new QDateEdit(gbDates);
    dtpFromTime = new QTimeEdit(gbDates);
    dtpToTime = new QTimeEdit(gbDates);
    for (QDateEdit* d : {dtpFromDate, dtpToDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yy"));
    }
    for (QTimeEdit* t : {dtpFromTime, dtpToTime})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dates->addRow(U("От (Дата)"), dtpFromDate);
    dates->addRow(U("От (Час)"), dtpFromTime);
    dates->addRow(U("До (Дата)"), dtpToDate);
    dates->addRow(U("До (Час)"), dtpToTime);
    top->addWidget(gbDates);

    gbAccNo = new QGroupBox(this);
    auto* accRow = new QHBoxLayout(gbAccNo);
    dblAccId = Locator(gbAccNo, &ibqAccs, "AccId");
    dblTitulName = Locator(gbAccNo, &ibqAccs, "TitulName");
    dblPersonID = Locator(gbAccNo, &ibqAccs, "PersonID");
    dblAbName = Locator(gbAccNo, &ibqAccs, "MemberName");
    dblCardId = Locator(gbAccNo, &ibqAccs, "CardId");
    dblCardNum = Locator(gbAccNo, &ibqAccs, "CardNum");
    accRow->addWidget(LocatorPair(gbAccNo, " Сметка ", "No:", dblAccId, "Име:", dblTitulName));
    accRow->addWidget(LocatorPair(gbAccNo, " Абонат ", "No:", dblPersonID, "Име:", dblAbName));
    accRow->addWidget(
        LocatorPair(gbAccNo, " Карта ", "Лог. No:", dblCardId, "Физ. No:", dblCardNum));
    top->addWidget(gbAccNo);

    auto* buttons = new QHBoxLayout;
    bbtnOK = new QPushButton(U("OK"), this);
    bbtnCancel = new QPushButton(U("Cancel"), this);
    bbtnOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(bbtnOK);
    buttons->addWidget(bbtnCancel);
    top->addLayout(buttons);
    connect(bbtnOK, &QPushButton::clicked, this,
            Guarded("TfmPeriod.OkRequested", this, &TfmPeriod::OkRequested));
    connect(bbtnCancel, &QPushButton::clicked, this, &TfmPeriod::reject);

    gbAccTypes->setVisible(layout == TPeriodLayout::AccType ||
                           layout == TPeriodLayout::OnlyAccType);
    gbDates->setVisible(layout != TPeriodLayout::OnlyAccType);
    gbAccNo->setVisible(layout == TPeriodLayout::AccNo);
    for (TDBLocator* l : {dblAccId, dblTitulName, dblPersonID, dblAbName, dblCardId, dblCardNum}) {
        connect(l, &TDBLocator::RecFound, bbtnOK, [this] { bbtnOK->setEnabled(true); });
        connect(l, &TDBLocator::RecNotFound, bbtnOK, [this] { bbtnOK->setEnabled(false); });
    }

    // A new start date starts the day at 00:00:01, a new end date ends it at 23:59:59.
    connect(dtpFromDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (presetting_ || date == fromDate_) return;
        fromDate_ = date;
        exactFrom_.reset();
        dtpFromTime->setTime(QTime(0, 0, 1));
    });
    connect(dtpToDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (presetting_ || date == toDate_) return;
        toDate_ = date;
        exactTo_.reset();
        dtpToTime->setTime(QTime(23, 59, 59));
    });
    connect(dtpFromTime, &QTimeEdit::timeChanged, this, [this] {
        if (!presetting_) exactFrom_.reset();
    });
    connect(dtpToTime, &QTimeEdit::timeChanged, this, [this] {
        if (!presetting_) exactTo_.reset();
    });
    adjustSize();
}

TfmPeriod::~TfmPeriod() = default;

void TfmPeriod::SetMoments(TDateTime from, TDateTime to) {
    presetting_ = true;
    dtpFromDate->setDate(DateOf(from));
    dtpFromTime->setTime(TimeOf(from));
    dtpToDate->setDate(DateOf(to));
    dtpToTime->setTime(TimeOf(to));
    presetting_ = false;
    fromDate_ = dtpFromDate->date();
    toDate_ = dtpToDate->date();
    exactFrom_ = from;
    exactTo_ = to;
}

TDateTime TfmPeriod::FromMoment() const {
    return exactFrom_ ? *exactFrom_ : ToDateTime(dtpFromDate->date(), dtpFromTime->time());
}

TDateTime TfmPeriod::ToMoment() const {
    return exactTo_ ? *exactTo_ : ToDateTime(dtpToDate->date(), dtpToTime->time());
}

void TfmPeriod::Prepare() {
    if (!Transaction.InTransaction()) Transaction.StartTransaction();
    ibqAccTypes.Open();
    ibqAccTypes.First();
    TIBSQL period(Transaction);
    period.SetSQL("SELECT min(Data) as Nachalo, CURRENT_TIMESTAMP AS Krai\nFROM DocCard");
    period.ExecQuery();
    const TIBValue& first = period.FieldByName("Nachalo");
    const TIBValue& server = period.FieldByName("Krai");
    TDateTime from = !IsZero(lowestStart_)                            ? lowestStart_
                     : !first.IsNull() && !IsZero(first.AsDateTime()) ? first.AsDateTime()
                                                                      : Now();
    TDateTime to = !IsZero(highestEnd_)                               ? highestEnd_
                   : !server.IsNull() && !IsZero(server.AsDateTime()) ? server.AsDateTime()
                                                                      : Now();
    period.Close();
    if (layout_ == TPeriodLayout::AccNo) ibqAccs.Open();
    for (TDBLocator* l : {dblAccId, dblTitulName, dblPersonID, dblAbName, dblCardId, dblCardNum})
        l->clear();
    dbcbAccType->SetKeyValue(TFieldValue::FromInt64(0));
    SetMoments(from, to);
    if (layout_ == TPeriodLayout::AccNo) dblAccId->setFocus();
}

void TfmPeriod::OkRequested() {
    TPeriodChoice c;
    const TFieldValue key = dbcbAccType->KeyValue();
    const bool typeShown = gbAccTypes->isVisible() || layout_ == TPeriodLayout::AccType ||
                           layout_ == TPeriodLayout::OnlyAccType;
    if (typeShown && !key.IsNull() && key.AsInt64() != 0) {
        // The chosen row's number and name; a row that cannot be read ends the dialog.
        if (!ibqAccTypes.Locate("TypeID", key.AsString(), 0)) {
            ShowMsgDlg(Ansi(kInvalid), mtError, MBB_OK);
            choice_ = {};
            done(Rejected);
            return;
        }
        c.AccType = ibqAccTypes.FieldByName("TypeID").AsInteger();
        c.AccTypeName = ibqAccTypes.FieldByName("AccName").AsString();
    } else {
        c.AccType = 0;
        c.AccTypeName = Ansi("Всички Сметки");
    }
    if (c.AccTypeName.empty()) {
        ShowMsgDlg(Ansi(kInvalid), mtError, MBB_OK);
        return;
    }
    c.From = FromMoment();
    c.To = ToMoment();
    if (!IsZero(lowestStart_) && c.From < lowestStart_) {
        ShowMsgDlg(Ansi(kInvalid), mtError, MBB_OK);
        dtpFromDate->setFocus();
        return;
    }
    if (!IsZero(highestEnd_) && c.To > highestEnd_) {
        ShowMsgDlg(Ansi(kInvalid), mtError, MBB_OK);
        dtpToDate->setFocus();
        return;
    }
    bool isNumber = false;
    const qlonglong accNo = dblAccId->text().trimmed().toLongLong(&isNumber);
    c.AccNo = isNumber ? accNo : 0;
    choice_ = c;
    accept();
}

void TfmPeriod::reject() {
    choice_.AccType = 0;
    choice_.AccTypeName.clear();
    TDBForm::reject();
}

bool TfmPeriod::Execute(TIBDatabase& db, TPeriodLayout layout, TPeriodChoice& choice,
                        QWidget* parent, TDateTime highestEnd, TDateTime lowestStart) {
    if (!backoffice::CheckConnected(db)) return false;
    if (layout == TPeriodLayout::OnlyAccType) highestEnd = lowestStart = TDateTime();
    TfmPeriod form(db, layout, highestEnd, lowestStart, parent);
    form.Prepare();
    // The dialog only reads: its transaction ends when it closes, whatever the answer.
    const int result = form.exec();
    backoffice::EndTransaction(form.Transaction);
    if (result != Accepted) return false;
    const TDateTime minFrom = choice.MinFrom, maxTo = choice.MaxTo; // the caller's, kept
    choice = form.Choice();
    choice.MinFrom = minFrom;
    choice.MaxTo = maxTo;
    return true;
}

TPeriodChoice TfmPeriod::PresetCurrentPeriod(TIBDatabase& db) {
    TPeriodChoice c;
    const TSpan span = CurrentPeriod(db);
    c.From = span.From;
    c.To = span.To;
    c.AccTypeName = Ansi("Всички Сметки");
    return c;
}

// --- Threshold ---------------------------------------------------------------------

TfmTreshold::TfmTreshold(const std::string& caption, const std::string& choices,
                         const TThresholdChoice& choice, QWidget* parent)
    : TDialog(parent), choice_(choice) {
    setWindowTitle(ToQString(ApplicationTitle()));
    auto* top = new QVBoxLayout(this);
    rgChoise = new QGroupBox(ToQString(caption), this);
    auto* radios = new QVBoxLayout(rgChoise);
    const QStringList items = ToQString(choices).split(QStringLiteral("\r\n"));
    rbOver = new QRadioButton(items.value(0), rgChoise);
    rbUnder = new QRadioButton(items.value(1), rgChoise);
    radios->addWidget(rbOver);
    radios->addWidget(rbUnder);
    rbOver->setChecked(true);
    top->addWidget(rgChoise);
    eTreshold = new QLineEdit(QString::fromStdString(choice.Amount.ToString(2)), this);
    top->addWidget(eTreshold);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(U("OK"), this);
    btnCancel = new QPushButton(U("Cancel"), this);
    btnOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this,
            Guarded("TfmTreshold.OkClicked", this, &TfmTreshold::OkClicked));
    connect(btnCancel, &QPushButton::clicked, this, &TfmTreshold::reject);
    eTreshold->setFocus();
}

void TfmTreshold::OkClicked() {
    const std::optional<Currency> amount = Currency::Parse(eTreshold->text().toStdString());
    if (!amount) {
        ShowMsgDlg(Ansi("Въведете число!"), mtError, MBB_OK);
        eTreshold->setFocus();
        return;
    }
    choice_.Over = rbOver->isChecked();
    choice_.Amount = *amount;
    accept();
}

bool TfmTreshold::Execute(const std::string& caption, const std::string& choices,
                          TThresholdChoice& choice, QWidget* parent) {
    TfmTreshold form(caption, choices, choice, parent);
    if (form.exec() != Accepted) return false;
    choice = form.Choice();
    return true;
}

} // namespace reports
