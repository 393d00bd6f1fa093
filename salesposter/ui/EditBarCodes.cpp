#include "salesposter/ui/EditBarCodes.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"
#include "salesposter/BarCodeUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool CtrlEnter(const QKeyEvent* k) {
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier);
}

} // namespace

// --- Record editor -------------------------------------------------------------------

TfmEditBar::TfmEditBar(TBarFormatRow row, bool inserting, TField field, TPost post, QWidget* parent)
    : TDialog(parent), inserting_(inserting), field_(field), post_(std::move(post)), oldId_(row.ID) {
    setObjectName("fmEditBar");
    lblID = new QLabel(tr("Номер:"), this);
    lblBARFMT = new QLabel(tr("Формат:"), this);
    lblKOMENTAR = new QLabel(tr("Коментар:"), this);
    deID = new QLineEdit(inserting ? QString() : QString::number(row.ID), this);
    deID->setValidator(nullptr);
    deBARFMT = new QLineEdit(ToQString(row.BARFMT), this);
    deBARFMT->setMaxLength(40);
    deBARFMT->installEventFilter(this);
    deKOMENTAR = new QLineEdit(ToQString(row.KOMENTAR), this);
    deKOMENTAR->setMaxLength(80);
    // The template is kept in upper case.
    connect(deBARFMT, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int at = deBARFMT->cursorPosition();
        deBARFMT->setText(text.toUpper());
        deBARFMT->setCursorPosition(at);
    });

    btnSave = new QPushButton(tr("Запис"), this);
    btnSave->setToolTip(tr("Потвърждаване на промените"));
    btnCancel = new QPushButton(tr("Отмяна"), this);
    btnCancel->setToolTip(tr("Отмяна на промените"));
    btnNew = new QPushButton(tr("Нов"), this);
    btnNew->setToolTip(tr("Нов запис"));
    connect(btnSave, &QPushButton::clicked, this, &TfmEditBar::Save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnNew, &QPushButton::clicked, this, &TfmEditBar::New);

    auto* grid = new QGridLayout;
    grid->addWidget(lblID, 0, 0);
    grid->addWidget(deID, 0, 1);
    grid->addWidget(lblBARFMT, 1, 0);
    grid->addWidget(deBARFMT, 1, 1);
    grid->addWidget(lblKOMENTAR, 2, 0);
    grid->addWidget(deKOMENTAR, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNew);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    SetCaption();
}

bool TfmEditBar::Execute(TBarFormatRow row, bool inserting, TField field, TPost post, QWidget* parent) {
    TfmEditBar editor(std::move(row), inserting, field, std::move(post), parent);
    return editor.exec() == QDialog::Accepted;
}

void TfmEditBar::SetCaption() {
    setWindowTitle(inserting_ ? tr("Въвеждане на формат") : tr("Редактиране на формат"));
}

TBarFormatRow TfmEditBar::Row() const {
    return {deID->text().trimmed().toInt(), FromQString(deBARFMT->text()), FromQString(deKOMENTAR->text())};
}

bool TfmEditBar::Post() {
    const TBarFormatRow row = Row();
    const TBarMaskCheck check = ValidateBarMask(row.BARFMT);
    if (check.Error != 0) {
        ShowMsg(this, BarMaskErrorText(check.Error), mkError, MB_OK);
        deBARFMT->setFocus();
        deBARFMT->setCursorPosition(check.Position > 0 ? check.Position - 1 : 0);
        return false;
    }
    bool focusId = false;
    if (!post_(row, inserting_, focusId)) {
        if (focusId) deID->setFocus();
        return false;
    }
    inserting_ = false;
    oldId_ = row.ID;
    return true;
}

void TfmEditBar::Save() {
    if (Post()) accept();
}

void TfmEditBar::New() {
    if (!Post()) return;
    inserting_ = true;
    deID->clear();
    deBARFMT->clear();
    deKOMENTAR->clear();
    SetCaption();
    deID->setFocus();
}

bool TfmEditBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == deBARFMT && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const QString text = k->text();
        if (text.size() == 1 && text[0].isPrint() &&
            !BarMaskKeyAllowed(FromQString(deBARFMT->text()), text[0].toLatin1()))
            return true; // refused
    }
    return TDialog::eventFilter(watched, event);
}

void TfmEditBar::keyPressEvent(QKeyEvent* e) {
    if (CtrlEnter(e)) {
        Save();
        return;
    }
    if (e->key() == Qt::Key_Insert) {
        New();
        return;
    }
    TDialog::keyPressEvent(e);
}

void TfmEditBar::showEvent(QShowEvent* e) {
    TDialog::showEvent(e);
    QLineEdit* edit = field_ == TField::BARFMT ? deBARFMT : field_ == TField::KOMENTAR ? deKOMENTAR : deID;
    edit->setFocus();
}

// --- Table editor ----------------------------------------------------------------------

TfmFMTBARs::TfmFMTBARs(TFormatedBarsTable& table, QWidget* parent) : TDialog(parent), table_(table) {
    setObjectName("fmFMTBARs");
    setWindowTitle(tr("Формати на кодирани баркодове"));
    dbgFmtBARs = new QTableWidget(0, 3, this);
    dbgFmtBARs->setHorizontalHeaderLabels({tr("No"), tr("Формат"), tr("Коментар")});
    dbgFmtBARs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgFmtBARs->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgFmtBARs->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgFmtBARs->verticalHeader()->hide();
    dbgFmtBARs->horizontalHeader()->setStretchLastSection(true);
    dbgFmtBARs->installEventFilter(this);
    connect(dbgFmtBARs, &QTableWidget::cellDoubleClicked, this, [this] { EditRecord(); });

    auto button = [this](const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        return b;
    };
    btnFirst = button("|<", tr("Първи"));
    btnPrior = button("<", tr("Предишен"));
    btnNext = button(">", tr("Следващ"));
    btnLast = button(">|", tr("Последен"));
    btnInsert = button("+", tr("Нов"));
    btnDelete = button("-", tr("Изтриване"));
    btnEdit = button("^", tr("Редактиране"));
    btnRefresh = button("R", tr("Обновяване"));
    btnClose = new QPushButton(tr("&Close"), this);
    auto move = [this](int to) {
        if (dbgFmtBARs->rowCount() > 0) dbgFmtBARs->selectRow(std::clamp(to, 0, dbgFmtBARs->rowCount() - 1));
    };
    connect(btnFirst, &QPushButton::clicked, this, [move] { move(0); });
    connect(btnPrior, &QPushButton::clicked, this, [this, move] { move(dbgFmtBARs->currentRow() - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this, move] { move(dbgFmtBARs->currentRow() + 1); });
    connect(btnLast, &QPushButton::clicked, this, [this, move] { move(dbgFmtBARs->rowCount() - 1); });
    connect(btnInsert, &QPushButton::clicked, this, &TfmFMTBARs::InsertRecord);
    connect(btnDelete, &QPushButton::clicked, this, &TfmFMTBARs::DeleteRecord);
    connect(btnEdit, &QPushButton::clicked, this, &TfmFMTBARs::EditRecord);
    connect(btnRefresh, &QPushButton::clicked, this, &TfmFMTBARs::RefreshRecords);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* navigator = new QHBoxLayout;
    for (QPushButton* b : {btnFirst, btnPrior, btnNext, btnLast, btnInsert, btnDelete, btnEdit, btnRefresh})
        navigator->addWidget(b);
    navigator->addStretch();
    navigator->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgFmtBARs);
    layout->addLayout(navigator);
    resize(480, 300);

    OpenEditor = [this](TBarFormatRow row, bool inserting, TfmEditBar::TField field, TfmEditBar::TPost post) {
        return TfmEditBar::Execute(std::move(row), inserting, field, std::move(post), this);
    };
    Fill(-1);
}

void TfmFMTBARs::Execute(TIBDatabase& db, QWidget* parent) {
    if (!db.Connected()) {
        ShowMsg(parent, Ansi("Няма връзка с InterBase server !"), mkError, MB_OK);
        return;
    }
    TFormatedBarsTable table(db);
    try {
        table.Open();
        TfmFMTBARs editor(table, parent);
        editor.exec();
        table.Close();
    } catch (const std::exception& e) {
        table.Rollback();
        WriteLogException("TfmFMTBARs.Execute", e);
    }
}

void TfmFMTBARs::Fill(int selectId) {
    const auto& rows = table_.Rows();
    dbgFmtBARs->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const TBarFormatRow& row = rows[static_cast<std::size_t>(r)];
        dbgFmtBARs->setItem(r, 0, new QTableWidgetItem(QString::number(row.ID)));
        dbgFmtBARs->setItem(r, 1, new QTableWidgetItem(ToQString(row.BARFMT)));
        dbgFmtBARs->setItem(r, 2, new QTableWidgetItem(ToQString(row.KOMENTAR)));
    }
    const int at = table_.Find(selectId);
    if (!rows.empty()) dbgFmtBARs->selectRow(at >= 0 ? at : 0);
}

int TfmFMTBARs::CurrentId() const {
    const int r = dbgFmtBARs->currentRow();
    if (r < 0 || r >= static_cast<int>(table_.Rows().size())) return -1;
    return table_.Rows()[static_cast<std::size_t>(r)].ID;
}

bool TfmFMTBARs::PostRow(const TBarFormatRow& row, bool inserting, int oldId, bool& focusId) {
    try {
        if (inserting)
            table_.Insert(row);
        else
            table_.Update(oldId, row);
    } catch (const EIBError& e) {
        if (e.SQLCode() == -803) {
            ShowMsg(this, Ansi("Номерът на формата се повтаря !\n\rМоля въведете друг номер !"), mkError, MB_OK);
            focusId = true;
        } else if (e.SQLCode() == -297) {
            ShowMsg(this, Ansi("Грешни параметри !\n\r\n\rПроверете дали сте въвели всички данни за формата правилно."),
                    mkError, MB_OK);
        } else {
            ShowMsg(this, e.what(), mkError, MB_OK);
        }
        return false;
    }
    Fill(row.ID);
    return true;
}

void TfmFMTBARs::InsertRecord() {
    int oldId = 0;
    OpenEditor({}, true, TfmEditBar::TField::ID, [this, &oldId](const TBarFormatRow& row, bool inserting, bool& focusId) {
        if (!PostRow(row, inserting, oldId, focusId)) return false;
        oldId = row.ID;
        return true;
    });
}

void TfmFMTBARs::EditRecord() {
    const int at = table_.Find(CurrentId());
    if (at < 0) return;
    const TBarFormatRow row = table_.Rows()[static_cast<std::size_t>(at)];
    const int column = dbgFmtBARs->currentColumn();
    const auto field = column == 1 ? TfmEditBar::TField::BARFMT
                       : column == 2 ? TfmEditBar::TField::KOMENTAR
                                     : TfmEditBar::TField::ID;
    int oldId = row.ID;
    OpenEditor(row, false, field, [this, &oldId](const TBarFormatRow& changed, bool inserting, bool& focusId) {
        if (!PostRow(changed, inserting, oldId, focusId)) return false;
        oldId = changed.ID;
        return true;
    });
}

void TfmFMTBARs::DeleteRecord() {
    const int id = CurrentId();
    if (id < 0) return;
    if (ShowMsg(this, Ansi("Изтриване на формат") + " " + std::to_string(id) + " ?", mkWarning, MB_YESNO) != IDYES)
        return;
    try {
        table_.Delete(id);
    } catch (const EIBError& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
    }
    Fill(-1);
}

void TfmFMTBARs::RefreshRecords() {
    const int id = CurrentId();
    table_.Refresh();
    Fill(id);
}

bool TfmFMTBARs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dbgFmtBARs && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (CtrlEnter(k)) {
            accept();
            return true;
        }
        if (k->key() == Qt::Key_Insert) {
            InsertRecord();
            return true;
        }
        if (k->key() == Qt::Key_F2 || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            EditRecord();
            return true;
        }
    }
    return TDialog::eventFilter(watched, event);
}
