#include "orderprinter/ui/DepartmentSelect.h"

#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum { colCheck, colDepNo, colImeDep, colLastOrder, colLastDoc, colCount };

// The data set's field of each editable column.
const char* FieldOf(int column) {
    return column == colLastOrder ? "LastProcessedOrderDUID" : "LastProcessedDocDUID";
}

void WithHourglass(const std::function<void()>& work) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        work();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

} // namespace

TfmDepsSelect::TfmDepsSelect(TDepartmentChoice& choice, const std::string& password, bool extras,
                             QWidget* parent)
    : TDialog(parent), choice_(choice), extras_(extras) {
    dbgDepartments = new QTableWidget(0, colCount, this);
    dbgDepartments->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgDepartments->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgDepartments->setEditTriggers(extras ? QAbstractItemView::DoubleClicked |
                                                 QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed
                                           : QAbstractItemView::NoEditTriggers);
    dbgDepartments->verticalHeader()->hide();
    dbgDepartments->installEventFilter(this);
    dbgDepartments->setHorizontalHeaderLabels(
        {QString(), QString::fromUtf8("Щанд"), QString::fromUtf8("Наименование"),
         QString::fromUtf8("Последна поръчка"), QString::fromUtf8("Последна сметка")});
    dbgDepartments->setColumnHidden(colLastOrder, !extras);
    dbgDepartments->setColumnHidden(colLastDoc, !extras);

    lblPassWord = new QLabel(QStringLiteral("PW:"), this);
    ePassWord = new QLineEdit(ToQString(password), this);
    ePassWord->setEchoMode(QLineEdit::Password);
    lblPassWord->setVisible(extras);
    ePassWord->setVisible(extras);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblPassWord);
    bottom->addWidget(ePassWord);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgDepartments);
    layout->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &TfmDepsSelect::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmDepsSelect::reject);
    connect(dbgDepartments, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == colCheck) ToggleRow(row);
    });
    connect(dbgDepartments, &QTableWidget::cellChanged, this, &TfmDepsSelect::CellEdited);
    connect(dbgDepartments, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row != previous) RowChanged(row);
            });
    Fill();
    dbgDepartments->resizeColumnsToContents();
    dbgDepartments->setColumnWidth(colCheck, 28);
    dbgDepartments->horizontalHeader()->setStretchLastSection(true);
    resize(extras ? 550 : 315, 320);
}

void TfmDepsSelect::Fill() {
    filling_ = true;
    TIBDataSetEx& ds = choice_.DataSet();
    dbgDepartments->setRowCount(ds.RecordCount());
    for (int row = 0; row < ds.RecordCount(); ++row) {
        for (int col = 0; col < colCount; ++col) {
            auto* item = new QTableWidgetItem(
                col == colCheck ? QString() : ToQString(ds.Fields(col - 1).AsStringAt(row)));
            if (!(extras_ && (col == colLastOrder || col == colLastDoc)))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            dbgDepartments->setItem(row, col, item);
        }
    }
    filling_ = false;
    Repaint();
}

void TfmDepsSelect::Repaint() {
    filling_ = true;
    const TEcrSelection& s = choice_.Selection();
    for (int row = 0; row < dbgDepartments->rowCount(); ++row) {
        QTableWidgetItem* item = dbgDepartments->item(row, colCheck);
        const int dep = row < static_cast<int>(s.Rows().size())
                            ? s.Rows()[static_cast<std::size_t>(row)].LogNo
                            : 0;
        item->setText(s.Checked(dep) ? QString(QChar(0x2714)) : QString());
        item->setTextAlignment(Qt::AlignCenter);
    }
    filling_ = false;
}

void TfmDepsSelect::ToggleRow(int row) {
    choice_.ToggleRow(row);
    Repaint();
}

void TfmDepsSelect::CellEdited(int row, int column) {
    if (filling_ || (column != colLastOrder && column != colLastDoc)) return;
    TIBDataSetEx& ds = choice_.DataSet();
    try {
        ds.SetRecNo(row + 1);
        TField& field = ds.FieldByName(FieldOf(column));
        const std::string text = FromQString(dbgDepartments->item(row, column)->text().trimmed());
        try {
            const TFieldValue value = field.Conform(TFieldValue::FromString(text));
            ds.Edit();
            field.SetValue(value);
        } catch (const EConvertError&) {
            // No number: the cell shows the field as it stays.
            QApplication::beep();
            filling_ = true;
            dbgDepartments->item(row, column)->setText(ToQString(field.AsString()));
            filling_ = false;
        }
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
    }
}

void TfmDepsSelect::RowChanged(int row) {
    if (row < 0) return;
    try {
        choice_.DataSet().SetRecNo(row + 1); // posts the edit of the row left
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
    }
}

std::string TfmDepsSelect::Password() const {
    return FromQString(ePassWord->text());
}

void TfmDepsSelect::OkClick() {
    try {
        if (choice_.Ok(this, WithHourglass)) accept();
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
    }
}

void TfmDepsSelect::reject() {
    choice_.Cancel();
    TDialog::reject();
}

void TfmDepsSelect::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & Qt::ControlModifier)) {
        OkClick();
        return;
    }
    TDialog::keyPressEvent(e);
}

bool TfmDepsSelect::eventFilter(QObject* watched, QEvent* e) {
    if (watched == dbgDepartments && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Space) { // an open cell editor has the keys itself
            if (dbgDepartments->currentRow() >= 0) ToggleRow(dbgDepartments->currentRow());
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            OkClick();
            return true;
        }
    }
    return TDialog::eventFilter(watched, e);
}

bool TfmDepsSelect::Execute(TIBDatabase& db, std::string& password, const TEcrSet& disabled,
                            const std::string& caption, bool several, TEcrSet& departments,
                            const TDepartmentsContext& context, QWidget* parent,
                            std::optional<bool> extras) {
    const bool showExtras =
        extras.value_or((QApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0);
    TDepartmentChoice choice(db, departments, disabled, several, context);
    if (!choice.Open(parent, WithHourglass)) return false;
    TfmDepsSelect form(choice, password, showExtras, parent);
    form.setWindowTitle(ToQString(caption));
    if (form.exec() != QDialog::Accepted) return false;
    departments = choice.Selection().Selection();
    password = form.Password();
    return true;
}
