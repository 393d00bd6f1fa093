#include "backoffice/operations/MultipleIOMoney.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/operations/AutoOper.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

using backoffice::U;

namespace {

const char* const kAdd = "Добави";
const char* const kSet = "Установи";
constexpr int kTypeRole = Qt::UserRole;

} // namespace

// The held edits ----------------------------------------------------------

void TCouponDataSet::InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>& rows) {
    TIBDataSet::InternalOpen(columns, rows);
    auto find = [&](const char* name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (QString::fromStdString(columns[i].Name)
                    .compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    };
    accId_ = find("ACCID");
    ticket_ = find("ACCSTICKET");
    kind_ = find("ADDSTICKET");
    if (accId_ < 0 || ticket_ < 0 || kind_ < 0) return;
    for (TRow& row : rows) {
        auto held = held_.find(row[static_cast<std::size_t>(accId_)].AsInt64());
        if (held == held_.end()) continue;
        row[static_cast<std::size_t>(ticket_)] = held->second.AccSTicket;
        row[static_cast<std::size_t>(kind_)] = held->second.AddSTicket;
    }
}

void TCouponDataSet::InternalPost(bool, const TRow& row, const TRow& old) {
    if (accId_ < 0 || ticket_ < 0 || kind_ < 0) throw EIBError("The accounts' columns are missing");
    const std::int64_t accId = row[static_cast<std::size_t>(accId_)].AsInt64();
    auto [held, first] = held_.try_emplace(accId);
    if (first) held->second.Stored = old[static_cast<std::size_t>(ticket_)];
    held->second.AccSTicket = row[static_cast<std::size_t>(ticket_)];
    held->second.AddSTicket = row[static_cast<std::size_t>(kind_)];
}

std::map<std::int64_t, backoffice::TCouponEdit> TCouponDataSet::Edits() const {
    std::map<std::int64_t, backoffice::TCouponEdit> edits;
    for (const auto& [accId, held] : held_) {
        backoffice::TCouponEdit& e = edits[accId];
        if (!held.AccSTicket.IsNull()) e.AccSTicket = held.AccSTicket.AsCurrency();
        if (!held.AddSTicket.IsNull()) e.AddSTicket = held.AddSTicket.AsString();
    }
    return edits;
}

// The kind's cell -----------------------------------------------------------

QString TOperationDelegate::OperationOf(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return {};
    for (const char* item : {kAdd, kSet})
        if (U(item).at(0) == text.at(0).toUpper()) return U(item);
    return {};
}

void TOperationDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    const QString item = OperationOf(static_cast<QComboBox*>(editor)->currentText());
    if (!item.isEmpty()) model->setData(index, item, Qt::EditRole);
}

QVariant TCouponModel::data(const QModelIndex& index, int role) const {
    QVariant shown = TDataSetModel::data(index, role);
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !shown.toString().isEmpty())
        return shown;
    TField* field = FieldOf(index.column());
    if (!field || Column(index.column()).FieldName != "AddSTicket") return shown;
    return field->ValueAt(index.row()).IsNull() ? shown : QVariant(U(kSet));
}

// The form --------------------------------------------------------------------

TfmMultipleIOMoney::TfmMultipleIOMoney(TIBDatabase& db, QWidget* parent)
    : TPostingForm(db, parent), dsAccs(&Transaction) {
    setWindowTitle(U("Групови финансови операции"));
    dsAccs.SelectSQL =
        "SELECT a.AccID, m.Name, a.AccSTicket, a.AddSTicket, a.Available, a.Block FROM Accounts a "
        "LEFT OUTER JOIN Members m ON (a.AccID = m.AccID) AND (m.AccMemID = 0) "
        "WHERE ((AccType = :TypeId) OR (0 = :TypeId)) ORDER BY a.AccId, m.PersonID;";
    dsAccs.BeforeInsert = [](TDataSet&) { return false; };
    dsAccs.AfterEdit = [this](TDataSet&) { Changed = true; };
    dsAccs.AfterOpen = [this](TDataSet& ds) {
        ds.FieldByName("AccSTicket").DisplayFormat = "0.00";
        ds.FieldByName("Available").DisplayFormat = "0.00";
        ds.FieldByName("Block").DisplayLabel = "Block";
    };
    SetPostedDataSet(&dsAccs);

    auto* top = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    mnuOperations = bar->addMenu(U("Операции"));
    miNulCoupon = mnuOperations->addAction(U("Нулиране Купон"));
    miUpdate = mnuOperations->addAction(U("Актуализация Салда"));
    miInCoupon = mnuOperations->addAction(U("Внасяне Купон"));
    miSetCoupon = mnuOperations->addAction(U("Установяване Купон"));
    top->setMenuBar(bar);
    pmOperations = new QMenu(this);
    pmNulCoupon = pmOperations->addAction(U("Нулиране Купон"));
    pmUpdate = pmOperations->addAction(U("Aктуализация салда")); // the pop-up's capital A is Latin
    pmInCoupon = pmOperations->addAction(U("Внасяне Купон"));
    pmSetCoupon = pmOperations->addAction(U("Установяване Купон"));
    for (QAction* update : {miUpdate, pmUpdate})
        connect(update, &QAction::triggered, this,
                Guarded("TfmMultipleIOMoney.UpdateClick", this, &TfmMultipleIOMoney::UpdateClick));

    auto* split = new QSplitter(this);
    tvTypes = new QTreeWidget(split);
    tvTypes->setHeaderHidden(true);
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    grid = new TDBGrid(right);
    model.SetColumns({{"AccID", U("Сметка"), 60, true},
                      {"Name", U("Титуляр"), 200, true},
                      {"AccSTicket", U("Купон"), 80},
                      {"AddSTicket",
                       U("Операция"),
                       80,
                       false,
                       {{U(kAdd), std::string("Y")}, {U(kSet), std::string("N")}}},
                      {"Available", U("Налични"), 80, true},
                      {"Block", QString(), 50, true}});
    model.OnCellStyle = [this](int row, int column, TCellStyle& style) {
        if (!dsAccs.Active()) return;
        if (model.Column(column).FieldName == "AddSTicket") {
            const bool add =
                dsAccs.FieldByName("AddSTicket").ValueAt(row) == TFieldValue::FromString("Y");
            style.Background = add ? QColor(Qt::blue) : QColor(Qt::green);
            if (add) style.Foreground = QColor(Qt::white);
        } else if (dsAccs.FieldByName("Block").ValueAt(row).AsInt64() != 0) {
            style.Foreground = QColor(Qt::red);
        }
    };
    model.SetDataSet(&dsAccs);
    grid->SetModel(&model);
    grid->setItemDelegateForColumn(model.ColumnOf("AddSTicket"), new TOperationDelegate(grid));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmOperations->popup(grid->viewport()->mapToGlobal(at)); });
    rightLayout->addWidget(grid);
    lblSummary = new QLabel(right);
    rightLayout->addWidget(lblSummary);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 600});
    top->addWidget(split);
    top->addLayout(backoffice::OkCancelRow(this, nullptr, btnOK, btnCancel));
    KeepWindowSize(this, "TfmMultipleIOMoney", QSize(800, 500));

    connect(tvTypes, &QTreeWidget::currentItemChanged, this,
            Guarded("TfmMultipleIOMoney.TypeChanged", this, &TfmMultipleIOMoney::TypeChanged));
}

TfmMultipleIOMoney::~TfmMultipleIOMoney() = default;

void TfmMultipleIOMoney::Execute(TIBDatabase& db, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    TfmMultipleIOMoney form(db, parent);
    form.Open();
    form.ExecuteInTransaction();
}

void TfmMultipleIOMoney::Open() {
    auto* root = new QTreeWidgetItem(tvTypes, {U("Всички типове сметки")});
    root->setData(0, kTypeRole, 0);
    {
        TIBTransaction trn(Database, kTpbReadCommitted);
        trn.StartTransaction();
        TIBSQL q(trn);
        q.SetSQL("SELECT * FROM AccTypes ORDER BY TypeID;");
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            auto* node =
                new QTreeWidgetItem(root, {ToQString(q.FieldByName("AccName").AsString())});
            node->setData(0, kTypeRole, q.FieldByName("TypeID").AsInteger());
        }
        q.Close();
        trn.Commit();
    }
    tvTypes->expandAll();
    if (!Transaction.InTransaction()) Transaction.StartTransaction();
    const QSignalBlocker quiet(tvTypes);
    tvTypes->setCurrentItem(root);
    dsAccs.ParamByName("TypeId").SetInteger(0);
    dsAccs.Open();
    OpenSummary();
}

int TfmMultipleIOMoney::CurrentType() const {
    const QTreeWidgetItem* node = tvTypes->currentItem();
    return node ? node->data(0, kTypeRole).toInt() : 0;
}

QString TfmMultipleIOMoney::CurrentTypeName() const {
    const QTreeWidgetItem* node = tvTypes->currentItem();
    return node ? node->text(0) : U("Всички типове сметки");
}

void TfmMultipleIOMoney::TypeChanged() {
    RunDataAction(this, [&] {
        const bool any = dsAccs.Active() && !dsAccs.IsEmpty();
        const std::string accId = any ? dsAccs.FieldByName("AccID").AsString() : std::string();
        if (dsAccs.Active() && !dsAccs.CheckBrowseMode()) return;
        dsAccs.Close();
        dsAccs.ParamByName("TypeId").SetInteger(CurrentType());
        dsAccs.Open();
        if (!accId.empty()) dsAccs.Locate("AccID", accId, 0);
        OpenSummary();
    });
}

void TfmMultipleIOMoney::OpenSummary() {
    TIBSQL q(Transaction);
    q.SetSQL("SELECT COUNT(AccId) AS Accs, SUM(AccSTicket) AS Tickets, SUM(Available) AS Money "
             "FROM Accounts "
             "WHERE ((AccType = :TypeId) OR (0 = :TypeId));");
    q.ParamByName("TypeId").SetInteger(CurrentType());
    q.ExecQuery();
    const std::int64_t accounts = q.Fields(0).AsInt64();
    Currency tickets = q.Fields(1).IsNull() ? Currency() : q.Fields(1).AsCurrency();
    const Currency money = q.Fields(2).IsNull() ? Currency() : q.Fields(2).AsCurrency();
    q.Close();
    // The held edits of the accounts shown are not in the database yet.
    const TField& accId = dsAccs.FieldByName("AccID");
    for (int row = 0; row < dsAccs.RecordCount(); ++row) {
        auto held = dsAccs.Held().find(accId.ValueAt(row).AsInt64());
        if (held == dsAccs.Held().end()) continue;
        auto amount = [](const TFieldValue& v) { return v.IsNull() ? Currency() : v.AsCurrency(); };
        tickets += amount(held->second.AccSTicket) - amount(held->second.Stored);
    }
    lblSummary->setText(U("Записи: ") + QString::number(accounts) + U("     Сума Купон: ") +
                        QString::fromStdString(tickets.ToString(2)) + U("     Сума Налични: ") +
                        QString::fromStdString(money.ToString(2)));
}

bool TfmMultipleIOMoney::SaveEdits() {
    CommitEditors();
    bool posted = true;
    if (!RunDataAction(this, [&] { posted = dsAccs.CheckBrowseMode(); }) || !posted) return false;
    try {
        backoffice::WriteCouponEdits(Database, dsAccs.Edits());
    } catch (const EIBError& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return false;
    }
    dsAccs.ForgetHeld();
    Changed = false;
    return true;
}

void TfmMultipleIOMoney::OkRequested() {
    if (SaveEdits()) accept();
}

void TfmMultipleIOMoney::UpdateClick() {
    const QString name = CurrentTypeName();
    const int type = CurrentType();
    if (ShowMsgDlg(FromQString(U("Потвърдете АКТУАЛИЗАЦИЯ на САЛДА за %1!").arg(name)),
                   mtConfirmation, MBB_OK | MBB_CANCEL) != IDOK)
        return;
    if (!SaveEdits()) return;
    for (;;) {
        try {
            ReportSkipped(backoffice::ApplyGroupUpdate(Database, type));
        } catch (const EIBError& e) {
            if (backoffice::IsLockConflict(e) && OfferRetryAfterConflict()) continue;
            if (!backoffice::IsLockConflict(e))
                ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        }
        break;
    }
    TypeChanged();
}
