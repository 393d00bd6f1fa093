#include "orderprinter/Unprinted.h"

#include "common/IBDBDefs.h"
#include "common/TrayService.h"
#include "orderprinter/OPrnSettings.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

TUnprintedChoice AskToMarkUnprinted(void* owner, TIBDatabase& db, const TEcrSet& departments,
                                    const TEcrSet& ecrs, bool orders, bool bills, bool withCancel,
                                    TIBTransaction* tr, const THourglass& hourglass) {
    const TNotPrinted count = GetNotPrintedCount(db, departments, ecrs, tr);
    const int waiting = (orders ? count.Orders : 0) + (bills ? count.Bills : 0);
    if (waiting <= 0) return TUnprintedChoice::NoneWaiting;
    const int answer =
        ShowMsg(owner,
                Ansi("Има неотпечатани поръчки/сметки.\r\nЖелаете ли да бъдат маркирани\r\nкато "
                     "отпечатани?"),
                mkQuestion, withCancel ? MB_YESNOCANCEL : MB_YESNO);
    if (answer == IDCANCEL && withCancel) return TUnprintedChoice::Cancelled;
    if (answer != IDYES) return TUnprintedChoice::Kept;
    bool marked = false;
    auto mark = [&] { marked = MarkAllNotPrinted(db, departments, bills, orders, tr); };
    if (hourglass)
        hourglass(mark);
    else
        mark();
    return marked ? TUnprintedChoice::Marked : TUnprintedChoice::Kept;
}

TDepartmentChoice::TDepartmentChoice(TIBDatabase& db, const TEcrSet& departments,
                                     const TEcrSet& disabled, bool several,
                                     const TDepartmentsContext& context)
    : db_(db), departments_(departments), disabled_(disabled), several_(several), context_(context),
      trn_(db, kTpbReadCommitted), dataSet_(trn_) {
    // A department is a printer 1..9: a row numbered beyond is listed, never chosen.
    for (int n = kMaxDepartment + 1; n <= 99; ++n)
        disabled_.Include(n);
    dataSet_.SelectSQL =
        "SELECT D.DepNo, D.ImeDep, D.LastProcessedOrderDUID, D.LastProcessedDocDUID "
        "FROM Departments D ORDER BY D.DepNo";
    dataSet_.ModifySQL = "UPDATE Departments SET LastProcessedOrderDUID = :LastProcessedOrderDUID, "
                         "LastProcessedDocDUID = :LastProcessedDocDUID WHERE DepNo = :DepNo";
    selection_ =
        std::make_unique<TEcrSelection>(std::vector<TKasiRow>{}, TEcrSet(), disabled_, several_);
}

bool TDepartmentChoice::Open(void* owner, const THourglass& hourglass) {
    if (!db_.Connected()) {
        ShowMsg(owner, NoDatabaseText(db_.DatabaseName), mkError, MB_OK);
        return false;
    }
    if (trn_.InTransaction()) trn_.CommitAndClear();
    trn_.StartTransaction();
    if (hourglass)
        hourglass([this] { dataSet_.Open(); });
    else
        dataSet_.Open();
    std::vector<TKasiRow> rows;
    for (int row = 0; row < dataSet_.RecordCount(); ++row)
        rows.push_back({dataSet_.Fields(0).ValueAt(row).AsInteger(), 0, 0,
                        dataSet_.Fields(1).AsStringAt(row)});
    if (rows.empty()) {
        ShowMsg(owner, Ansi("Няма описани щандове в БД"), mkError, MB_OK);
        return false;
    }
    selection_ =
        std::make_unique<TEcrSelection>(std::move(rows), departments_, disabled_, several_);
    return true;
}

void TDepartmentChoice::ToggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(selection_->Rows().size())) return;
    selection_->Toggle(selection_->Rows()[static_cast<std::size_t>(row)].LogNo);
}

bool TDepartmentChoice::Ok(void* owner, const THourglass& hourglass) {
    dataSet_.Post();
    const TEcrSet chosen = selection_->Selection();
    // The question and the marking run in the dialog's transaction: they
    // see the marks as edited here, and Cancel of a later step undoes them.
    if (AskToMarkUnprinted(owner, db_, chosen, context_.MonitoredEcrs, context_.Orders,
                           context_.Bills, true, &trn_, hourglass) == TUnprintedChoice::Cancelled)
        return false;
    trn_.CommitAndClear();
    return true;
}

void TDepartmentChoice::Cancel() {
    if (trn_.InTransaction()) trn_.RollbackAndClear();
}
