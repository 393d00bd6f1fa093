#include "common/ui/db/DBGrid.h"

#include "common/ui/db/DBControls.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBClient.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(14);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::TitleClick);
}

void TDBGrid::SetModel(TDataSetModel* model) {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    setModel(model);
    if (!model) return;
    connect(model, &TDataSetModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumns();
        if (TDataSet* ds = model_->DataSet()) FollowDataSet(ds->CurrentRow());
    });
    ApplyColumns();
    if (TDataSet* ds = model->DataSet()) FollowDataSet(ds->CurrentRow());
}

void TDBGrid::ApplyColumns() {
    if (!model_) return;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const TGridColumn& column = model_->Column(c);
        if (column.Width > 0) setColumnWidth(c, column.Width);
        QAbstractItemDelegate* old = itemDelegateForColumn(c);
        if (!column.PickList.empty() && !qobject_cast<TPickListDelegate*>(old)) {
            setItemDelegateForColumn(c, new TPickListDelegate(this));
        } else if (column.PickList.empty() && old) {
            setItemDelegateForColumn(c, nullptr);
        }
    }
}

void TDBGrid::FollowDataSet(int row) {
    if (following_ || !model_) return;
    following_ = true;
    QModelIndex now = currentIndex();
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
    } else if (const int column = ColumnFor(row, now); now.row() != row || now.column() != column) {
        QModelIndex target = model_->index(row, column);
        setCurrentIndex(target);
        scrollTo(target);
    }
    following_ = false;
}

int TDBGrid::ColumnFor(int row, const QModelIndex& now) const {
    const TDataSet* ds = model_->DataSet();
    if (!ds || ds->State() != TDataSetState::dsInsert || row != ds->CurrentRow())
        return now.isValid() ? now.column() : 0;
    // A new record starts where its typing starts: its first editable column.
    if (now.row() == row && now.isValid()) return now.column();
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->flags(model_->index(row, c)) & Qt::ItemIsEditable) return c;
    return 0;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base commits an open cell editor into the dataset first.
    QTableView::currentChanged(current, previous);
    if (following_ || !model_ || !current.isValid()) return;
    TDataSet* ds = model_->DataSet();
    if (!ds || !ds->Active() || ds->CurrentRow() == current.row()) return;
    following_ = true;
    RunDataAction(this, [&] { ds->SetRecNo(current.row() + 1); });
    following_ = false;
    if (ds->CurrentRow() != current.row()) {
        // The post was refused: back to the record being edited, once this change is over.
        CallLater(this, [this] {
            if (model_ && model_->DataSet()) FollowDataSet(model_->DataSet()->CurrentRow());
        });
    }
}

void TDBGrid::keyPressEvent(QKeyEvent* e) {
    TDataSet* ds = model_ ? model_->DataSet() : nullptr;
    if (ds && ds->Active() && state() != QAbstractItemView::EditingState) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        if (e->key() == Qt::Key_Escape && ds->Editing()) {
            ds->Cancel();
            return;
        }
        if (e->key() == Qt::Key_Insert && !ctrl && !model_->ReadOnly() && ds->CanInsert()) {
            RunDataAction(this, [&] { ds->Insert(); });
            return;
        }
        if (e->key() == Qt::Key_Delete && ctrl && !model_->ReadOnly() && ds->CanDelete() && !ds->IsEmpty()) {
            if (!ConfirmDelete || ConfirmDeleteRecord(this)) RunDataAction(this, [&] { ds->Delete(); });
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

QWidget* TPickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (auto* model = qobject_cast<const TDataSetModel*>(index.model()))
        for (const TPickItem& item : model->Column(index.column()).PickList) combo->addItem(item.Text);
    return combo;
}

void TPickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    combo->setCurrentIndex(combo->findText(text));
    combo->setEditText(text);
}

void TPickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}
