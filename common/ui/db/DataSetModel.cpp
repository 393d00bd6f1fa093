#include "common/ui/db/DataSetModel.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/db/DBControls.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"

#include <QBrush>
#include <QMetaObject>

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {
    link_.OnRowsChanging = [this](const TRowChange& c) {
        switch (c.Kind) {
        case TRowChange::Reset: beginResetModel(); break;
        case TRowChange::Insert: beginInsertRows({}, c.Row, c.Row + c.Count - 1); break;
        case TRowChange::Remove: beginRemoveRows({}, c.Row, c.Row); break;
        }
    };
    link_.OnRowsChanged = [this](const TRowChange& c) {
        switch (c.Kind) {
        case TRowChange::Reset:
            Resolve();
            endResetModel();
            break;
        case TRowChange::Insert: endInsertRows(); break;
        case TRowChange::Remove: endRemoveRows(); break;
        }
    };
    link_.OnDataChange = [this](TField*) {
        if (TDataSet* ds = DataSet()) RowChanged(ds->CurrentRow());
    };
    link_.OnScroll = [this] {
        TDataSet* ds = DataSet();
        int row = ds ? ds->CurrentRow() : -1;
        if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        emit CurrentRowChanged(row);
    };
    link_.OnStateChange = [this] {
        if (TDataSet* ds = DataSet(); ds && ds->CurrentRow() >= 0)
            emit headerDataChanged(Qt::Vertical, ds->CurrentRow(), ds->CurrentRow());
    };
}

TDataSetModel::~TDataSetModel() = default;

void TDataSetModel::SetDataSet(TDataSet* dataSet) {
    beginResetModel();
    link_.SetDataSet(dataSet);
    Resolve();
    endResetModel();
}

void TDataSetModel::SetColumns(std::vector<TGridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    Resolve();
    endResetModel();
}

void TDataSetModel::Resolve() {
    TDataSet* ds = DataSet();
    autoColumns_.clear();
    if (ds && ds->Active() && columns_.empty())
        for (int i = 0; i < ds->FieldCount(); ++i) autoColumns_.push_back({ds->Fields(i).FieldName()});
    fields_.clear();
    for (const TGridColumn& c : Columns())
        fields_.push_back(ds && ds->Active() ? ds->FindField(c.FieldName) : nullptr);
}

TField* TDataSetModel::FieldOf(int column) const {
    return column >= 0 && static_cast<std::size_t>(column) < fields_.size() ? fields_[static_cast<std::size_t>(column)]
                                                                             : nullptr;
}

int TDataSetModel::ColumnOf(const std::string& fieldName) const {
    const std::vector<TGridColumn>& cols = Columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (AnsiSameText(cols[i].FieldName, fieldName)) return static_cast<int>(i);
    return -1;
}

void TDataSetModel::RowChanged(int row) {
    if (row >= 0 && row < rowCount() && columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString TDataSetModel::PickText(const TGridColumn& column, const TFieldValue& value) {
    if (value.IsNull()) return {};
    for (const TPickItem& item : column.PickList)
        if (item.Value == value) return item.Text;
    return {};
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    TDataSet* ds = DataSet();
    return parent.isValid() || !ds || !ds->Active() ? 0 : ds->RecordCount();
}

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const {
    TDataSet* ds = DataSet();
    // Inside a wait for the server (a window laid out while a call waits)
    // the cursor is the waiting call's: the view asks again later.
    return !parent.isValid() && ds && !InsideWait() && ds->CanFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex& parent) {
    TDataSet* ds = DataSet();
    if (parent.isValid() || !ds) return;
    try {
        ds->FetchMore();
    } catch (const std::exception& e) {
        // The view fetches while it scrolls or lays itself out: the error is
        // logged now and shown once the view is done. The failed fetch ended
        // the dataset's cursor, so the view asks for no more rows.
        WriteLogException("fetchMore " + ds->Name, e);
        CallLater(this,
                  [text = ErrorTextForOperator(e)] { ShowMsg(nullptr, text, mkError, MB_OK); });
    }
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    TField* field = FieldOf(index.column());
    if (!field || index.row() >= rowCount()) return {};
    const TGridColumn& column = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (!column.PickList.empty()) return PickText(column, field->ValueAt(index.row()));
        return ToQString(field->DisplayTextAt(index.row()));
    case Qt::EditRole:
        if (!column.PickList.empty()) return PickText(column, field->ValueAt(index.row()));
        return ToQString(field->AsStringAt(index.row()));
    case Qt::TextAlignmentRole:
        if (field->IsNumeric() && column.PickList.empty()) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole: {
        if (!OnCellStyle) return {};
        TCellStyle style;
        OnCellStyle(index.row(), index.column(), style);
        if (role == Qt::BackgroundRole) return style.Background.isValid() ? QVariant(QBrush(style.Background)) : QVariant();
        if (role == Qt::ForegroundRole) return style.Foreground.isValid() ? QVariant(QBrush(style.Foreground)) : QVariant();
        return style.Font ? QVariant(*style.Font) : QVariant();
    }
    default: return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The current record's marker, as the grids show it: browsing, editing, a new record.
        TDataSet* ds = DataSet();
        if (role != Qt::DisplayRole || !ds || section != ds->CurrentRow()) return role == Qt::DisplayRole ? QString() : QVariant();
        switch (ds->State()) {
        case TDataSetState::dsEdit: return QStringLiteral("I");
        case TDataSetState::dsInsert: return QStringLiteral("*");
        default: return QString::fromUtf8("\u25B6");
        }
    }
    if (section < 0 || section >= columnCount()) return {};
    const TGridColumn& column = Column(section);
    switch (role) {
    case Qt::DisplayRole:
        if (!column.Title.isEmpty()) return column.Title;
        if (TField* f = FieldOf(section)) return ToQString(f->DisplayLabel);
        return ToQString(column.FieldName);
    case Qt::BackgroundRole: return column.TitleColor.isValid() ? QVariant(QBrush(column.TitleColor)) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TField* field = FieldOf(index.column());
    TDataSet* ds = DataSet();
    if (!field || !ds || readOnly_ || Column(index.column()).ReadOnly || field->ReadOnly || field->IsBlob()) return f;
    bool newRow = ds->State() == TDataSetState::dsInsert && index.row() == ds->CurrentRow();
    if (ds->CanModify() || newRow) f |= Qt::ItemIsEditable;
    return f;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TField* field = FieldOf(index.column());
    TDataSet* ds = DataSet();
    if (role != Qt::EditRole || !field || !ds || !(flags(index) & Qt::ItemIsEditable)) return false;
    const TGridColumn& column = Column(index.column());
    bool written = false;
    auto write = [&] {
        if (ds->CurrentRow() != index.row()) {
            ds->SetRecNo(index.row() + 1);
            if (ds->CurrentRow() != index.row()) return;
        }
        const QString text = value.toString();
        if (!column.PickList.empty()) {
            auto item = std::find_if(column.PickList.begin(), column.PickList.end(),
                                     [&](const TPickItem& p) { return p.Text == text; });
            if (item == column.PickList.end()) return; // no such name: the value stays
            if (!ds->Edit()) return;
            field->SetValue(item->Value);
        } else {
            if (text == ToQString(field->AsStringAt(index.row())) && !ds->Editing()) {
                written = true; // nothing typed: no edit
                return;
            }
            if (!ds->Edit()) return;
            field->SetAsString(FromQString(text));
        }
        written = true;
    };
    try {
        write();
    } catch (const std::exception& e) {
        if (!OnEditError || !OnEditError(e)) ShowDataError(nullptr, e);
    }
    return written;
}
