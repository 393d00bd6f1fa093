#include "zizediziv/ui/Receipts.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/TrayService.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct TItemControls {
    const char* Check;
    const char* Edit;
    const char* Button;
    const char* Caption;
};

const TItemControls kItems[kLabelItems] = {
    {"chbPersonID", "edtPersonID", "sbPersonID", "Абонатен Номер"},
    {"chbName", "edtName", "sbName", "Име"},
    {"chbAvailable", "edtAvailable", "sbAvailable", "Налични Пари"},
    {"chbSaldo", "edtSaldo", "sbSaldo", "Салдо"},
    {"chbCardID", "edtCardID", "sbCardId", "Карта Номер"},
    {"chbDocSrvID", "edtDocSrvID", "sbDocSrvId", "Транзакция Номер"},
    {"chbAccType", "edtAccType", "sbAccType", "Тип Сметка"},
    {"chbSTicket", "edtSTicket", "sbSTicket", "Социален Купон"},
    {"chbExpDate", "edtExpDate", "sbExpDate", "Давност на Сметката"},
};

QToolButton* NavButton(QWidget* parent, const char* name, const char* text, QHBoxLayout* row) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    row->addWidget(b);
    return b;
}

} // namespace

TfmReceipts::TfmReceipts(TIBDatabase& db, QWidget* parent) : TDialog(parent), templates_(db) {
    setObjectName("fmReceipts");
    setWindowTitle(ToQString(Ansi("Конфигуриране на Текст")));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    lblRecNo = new QLabel(this);
    lblRecNo->setObjectName("lblRecNo");
    rbnSelText = new QRadioButton(ToQString(Ansi("Избран Текст за Печат")), this);
    rbnSelText->setObjectName("rbnSelText");
    rbnSelText->setAutoExclusive(false);
    head->addWidget(lblRecNo);
    head->addStretch();
    head->addWidget(rbnSelText);
    layout->addLayout(head);

    auto* grid = new QGridLayout;
    for (int i = 0; i < kLabelItems; ++i) {
        const auto n = static_cast<std::size_t>(i);
        chb[n] = new QCheckBox(ToQString(Ansi(kItems[i].Caption)), this);
        chb[n]->setObjectName(kItems[i].Check);
        edt[n] = new QLineEdit(this);
        edt[n]->setObjectName(kItems[i].Edit);
        edt[n]->setMaxLength(30);
        sb[n] = new QToolButton(this);
        sb[n]->setObjectName(kItems[i].Button);
        sb[n]->setText("@");
        sb[n]->setCheckable(true);
        grid->addWidget(chb[n], i, 0);
        grid->addWidget(edt[n], i, 1);
        grid->addWidget(sb[n], i, 2);
        connect(chb[n], &QCheckBox::clicked, this, [this, n] {
            edt[n]->setEnabled(chb[n]->isChecked());
            Changed();
        });
        connect(edt[n], &QLineEdit::textEdited, this, &TfmReceipts::Changed);
        connect(sb[n], &QToolButton::clicked, this, &TfmReceipts::Changed);
    }
    layout->addLayout(grid);
    // A click selects this template; it never clears the choice (that would
    // leave no template in use and five empty lines on every payment). The
    // button is not auto-exclusive only so that loading a row that is not
    // selected can uncheck it.
    connect(rbnSelText, &QRadioButton::clicked, this, [this] {
        if (!rbnSelText->isChecked()) {
            rbnSelText->setChecked(true);
            return;
        }
        Changed();
    });

    auto* nav = new QHBoxLayout;
    navFirst = NavButton(this, "navFirst", "|<", nav);
    navPrior = NavButton(this, "navPrior", "<", nav);
    navNext = NavButton(this, "navNext", ">", nav);
    navLast = NavButton(this, "navLast", ">|", nav);
    navInsert = NavButton(this, "navInsert", "+", nav);
    navDelete = NavButton(this, "navDelete", "-", nav);
    navEdit = NavButton(this, "navEdit", "\u270E", nav);
    navPost = NavButton(this, "navPost", "\u2713", nav);
    navCancel = NavButton(this, "navCancel", "\u2717", nav);
    nav->addStretch();
    layout->addLayout(nav);
    connect(navFirst, &QToolButton::clicked, this, [this] { Scroll(0); });
    connect(navPrior, &QToolButton::clicked, this, [this] { Scroll(row_ - 1); });
    connect(navNext, &QToolButton::clicked, this, [this] { Scroll(row_ + 1); });
    connect(navLast, &QToolButton::clicked, this, [this] { Scroll(static_cast<int>(templates_.Rows().size()) - 1); });
    connect(navInsert, &QToolButton::clicked, this, &TfmReceipts::Insert);
    connect(navDelete, &QToolButton::clicked, this, &TfmReceipts::Delete);
    connect(navEdit, &QToolButton::clicked, this, [this] {
        if (state_ == TState::Browse && row_ >= 0) state_ = TState::Edit;
        UpdateButtons();
    });
    connect(navPost, &QToolButton::clicked, this, [this] { Post(); });
    connect(navCancel, &QToolButton::clicked, this, &TfmReceipts::Cancel);

    memPreview = new QPlainTextEdit(this);
    memPreview->setObjectName("memPreview");
    memPreview->setReadOnly(true);
    layout->addWidget(memPreview);
    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton(ToQString(Ansi("Нов")), this);
    btnNew->setObjectName("btnNew");
    btnDelete = new QPushButton(ToQString(Ansi("Изтрий")), this);
    btnDelete->setObjectName("btnDelete");
    btnPreview = new QPushButton("Preview", this);
    btnPreview->setObjectName("btnPreview");
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    for (QPushButton* b : {btnNew, btnDelete, btnPreview, btnClose})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(btnNew, &QPushButton::clicked, this, &TfmReceipts::Insert);
    connect(btnDelete, &QPushButton::clicked, this, &TfmReceipts::Delete);
    connect(btnPreview, &QPushButton::clicked, this, &TfmReceipts::Preview);
    connect(btnClose, &QPushButton::clicked, this, &TfmReceipts::CloseClick);
}

TfmReceipts::~TfmReceipts() {
    templates_.Rollback();
}

void TfmReceipts::Execute(TIBDatabase& db, QWidget* parent) {
    if (!db.Connected()) {
        ShowMsg(parent, NoDatabaseText(db.DatabaseName), mkError, MB_OK);
        return;
    }
    TfmReceipts form(db, parent);
    form.exec();
}

void TfmReceipts::showEvent(QShowEvent* e) {
    if (!opened_) {
        opened_ = true;
        templates_.Open();
        row_ = templates_.SelectedRow();
        Load(row_ >= 0 ? templates_.Rows()[static_cast<std::size_t>(row_)] : TLabelTemplate());
    }
    TDialog::showEvent(e);
}

void TfmReceipts::Load(const TLabelTemplate& t) {
    loading_ = true;
    current_ = t;
    lblRecNo->setText(QString::number(t.RecNo));
    rbnSelText->setChecked(t.Selected);
    for (std::size_t n = 0; n < kLabelItems; ++n) {
        chb[n]->setChecked(t.Cells[n].Printed);
        edt[n]->setText(ToQString(t.Cells[n].Caption));
        edt[n]->setEnabled(t.Cells[n].Printed);
        sb[n]->setChecked(t.Cells[n].DoubleWidth);
    }
    loading_ = false;
    UpdateButtons();
}

TLabelTemplate TfmReceipts::FromControls() const {
    TLabelTemplate t = current_;
    t.Selected = rbnSelText->isChecked();
    for (std::size_t n = 0; n < kLabelItems; ++n)
        t.Cells[n] = {sb[n]->isChecked(), chb[n]->isChecked(), FromQString(edt[n]->text())};
    return t;
}

void TfmReceipts::Changed() {
    if (loading_) return;
    if (state_ == TState::Browse) state_ = row_ >= 0 ? TState::Edit : TState::Insert;
    if (state_ == TState::Insert && current_.RecNo == 0) current_ = templates_.NewTemplate();
    UpdateButtons();
}

void TfmReceipts::UpdateButtons() {
    const bool browsing = state_ == TState::Browse;
    const int rows = static_cast<int>(templates_.Rows().size());
    navFirst->setEnabled(rows > 0);
    navPrior->setEnabled(row_ > 0);
    navNext->setEnabled(row_ + 1 < rows);
    navLast->setEnabled(rows > 0);
    navPost->setEnabled(!browsing);
    navCancel->setEnabled(!browsing);
    navEdit->setEnabled(browsing && row_ >= 0);
    navDelete->setEnabled(row_ >= 0 || state_ == TState::Insert);
    btnDelete->setEnabled(navDelete->isEnabled());
}

void TfmReceipts::Scroll(int row) {
    const int rows = static_cast<int>(templates_.Rows().size());
    if (rows == 0) return;
    // Moving on posts a new template and forgets the edits of a stored one.
    if (state_ == TState::Insert && !Post()) return;
    state_ = TState::Browse;
    row_ = std::clamp(row, 0, static_cast<int>(templates_.Rows().size()) - 1);
    Load(templates_.Rows()[static_cast<std::size_t>(row_)]);
}

void TfmReceipts::Insert() {
    if (state_ == TState::Insert && !Post()) return;
    state_ = TState::Insert;
    Load(templates_.NewTemplate());
    state_ = TState::Insert;
    UpdateButtons();
}

void TfmReceipts::Delete() {
    if (state_ == TState::Insert) {
        Cancel();
        return;
    }
    if (row_ < 0) return;
    templates_.Delete(current_.RecNo);
    state_ = TState::Browse;
    const int rows = static_cast<int>(templates_.Rows().size());
    row_ = rows == 0 ? -1 : std::min(row_, rows - 1);
    Load(row_ >= 0 ? templates_.Rows()[static_cast<std::size_t>(row_)] : TLabelTemplate());
}

bool TfmReceipts::Post() {
    if (state_ == TState::Browse) return true;
    const TLabelTemplate t = FromControls();
    std::string refusal;
    if (!templates_.Post(t, state_ == TState::Insert, refusal)) {
        ShowMsg(this, refusal, mkError, MB_OK);
        return false;
    }
    state_ = TState::Browse;
    const auto& rows = templates_.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].RecNo == t.RecNo) row_ = static_cast<int>(i);
    Load(rows[static_cast<std::size_t>(row_)]);
    return true;
}

void TfmReceipts::Cancel() {
    state_ = TState::Browse;
    Load(row_ >= 0 ? templates_.Rows()[static_cast<std::size_t>(row_)] : TLabelTemplate());
}

void TfmReceipts::Preview() {
    const TLabelTemplate t = FromControls();
    if (t.PrintedCount() > kMaxReceiptLines) {
        ShowMsg(this, TooManyLinesText(), mkError, MB_OK);
        return;
    }
    memPreview->setPlainText(ToQString(t.Preview()));
}

void TfmReceipts::CloseClick() {
    if (!Post()) return;
    templates_.Commit();
    accept();
}

void TfmReceipts::reject() {
    templates_.Rollback();
    TDialog::reject();
}
