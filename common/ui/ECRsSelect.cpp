#include "common/ui/ECRsSelect.h"

#include "common/KasiDefs.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum { colCheck, colLogNo, colID, colModel, colKomentar, colCount };

} // namespace

TfmECRsSelect::TfmECRsSelect(std::unique_ptr<TEcrSelection> selection, const std::string& password,
                             bool showPassword, QWidget* parent)
    : TDialog(parent), selection_(std::move(selection)) {
    dbgKasi = new QTableWidget(static_cast<int>(selection_->Rows().size()), colCount, this);
    dbgKasi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgKasi->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgKasi->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgKasi->verticalHeader()->hide();
    dbgKasi->installEventFilter(this);
    int row = 0;
    for (const TKasiRow& k : selection_->Rows()) {
        auto cell = [&](int col, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            dbgKasi->setItem(row, col, item);
        };
        cell(colCheck, {});
        cell(colLogNo, QString::number(k.LogNo));
        cell(colID, QString::number(k.ID));
        cell(colModel, ToQString(GetModelName(k.Model)));
        cell(colKomentar, ToQString(k.Komentar));
        ++row;
    }
    connect(dbgKasi, &QTableWidget::cellClicked, this, [this](int r, int col) {
        if (col == colCheck) ToggleRow(r);
    });

    lblPassWord = new QLabel(this);
    ePassWord = new QLineEdit(ToQString(password), this);
    ePassWord->setEchoMode(QLineEdit::Password);
    lblPassWord->setVisible(showPassword);
    ePassWord->setVisible(showPassword);
    btnOK = new QPushButton(this);
    btnCancel = new QPushButton(this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblPassWord);
    bottom->addWidget(ePassWord);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgKasi);
    layout->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 320);
    RetranslateUi();
    Repaint();
    dbgKasi->resizeColumnsToContents();
    dbgKasi->setColumnWidth(colCheck, 28);
    dbgKasi->horizontalHeader()->setStretchLastSection(true);
}

void TfmECRsSelect::RetranslateUi() {
    dbgKasi->setHorizontalHeaderLabels({QString(), tr("No"), tr("Сер. No"), tr("Модел"), tr("Коментар")});
    lblPassWord->setText(tr("PW:"));
    btnOK->setText(tr("OK"));
    btnCancel->setText(tr("Cancel"));
}

void TfmECRsSelect::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    TDialog::changeEvent(e);
}

bool TfmECRsSelect::eventFilter(QObject* watched, QEvent* e) {
    if (watched == dbgKasi && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
        if (dbgKasi->currentRow() >= 0) ToggleRow(dbgKasi->currentRow());
        return true;
    }
    return TDialog::eventFilter(watched, e);
}

void TfmECRsSelect::ToggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(selection_->Rows().size())) return;
    selection_->Toggle(selection_->Rows()[static_cast<std::size_t>(row)].LogNo);
    Repaint();
}

void TfmECRsSelect::Repaint() {
    int row = 0;
    for (const TKasiRow& k : selection_->Rows()) {
        QTableWidgetItem* item = dbgKasi->item(row++, colCheck);
        item->setText(selection_->Checked(k.LogNo) ? QString(QChar(0x2714)) : QString());
        item->setTextAlignment(Qt::AlignCenter);
    }
}

std::string TfmECRsSelect::Password() const { return FromQString(ePassWord->text()); }

bool TfmECRsSelect::Execute(TIBDatabase& db, std::string& password, const TEcrSet& excluded,
                            const std::string& caption, bool several, TEcrSet& chosen, QWidget* parent) {
    bool showPassword = QApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    if (!db.Connected()) {
        ShowMsg(parent, Ansi("Няма връзка с база данни:\r\n") + db.DatabaseName, mkError, MB_OK);
        return false;
    }
    std::vector<TKasiRow> rows;
    {
        TIBTransaction trn(db, kTpbReadCommitted);
        trn.StartTransaction();
        TIBSQL q(trn);
        q.SetSQL("SELECT DISTINCT LogNo, ID, Model, Komentar FROM KASI ORDER BY LogNo;");
        for (q.ExecQuery(); !q.Eof(); q.Next())
            rows.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInt64(), q.Fields(2).AsInteger(),
                            q.Fields(3).AsString()});
        q.Close();
        trn.Commit();
    }
    if (rows.empty()) {
        ShowMsg(parent, Ansi("Няма описани касови апарати в БД"), mkError, MB_OK);
        return false;
    }
    TfmECRsSelect form(std::make_unique<TEcrSelection>(std::move(rows), chosen, excluded, several), password,
                       showPassword, parent);
    form.setWindowTitle(ToQString(caption));
    if (form.exec() != QDialog::Accepted) return false;
    chosen = form.Selection().Selection();
    password = form.Password();
    return true;
}
