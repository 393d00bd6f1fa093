#include "common/ui/db/DBNavigator.h"

#include "common/ui/db/DBControls.h"

#include <QHBoxLayout>
#include <QToolButton>

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    struct TFace {
        const char* glyph;
        const char* hint;
    };
    const TFace faces[kNavigateButtons] = {
        {"|\u25C0", QT_TR_NOOP("First record")}, {"\u25C0", QT_TR_NOOP("Prior record")},
        {"\u25B6", QT_TR_NOOP("Next record")},  {"\u25B6|", QT_TR_NOOP("Last record")},
        {"+", QT_TR_NOOP("Insert record")},     {"\u2212", QT_TR_NOOP("Delete record")},
        {"\u25B2", QT_TR_NOOP("Edit record")},  {"\u2714", QT_TR_NOOP("Post edit")},
        {"\u2716", QT_TR_NOOP("Cancel edit")},  {"\u21BB", QT_TR_NOOP("Refresh data")},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kNavigateButtons; ++i) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(faces[i].glyph));
        b->setToolTip(tr(faces[i].hint));
        b->setFixedSize(25, 25);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
        layout->addWidget(b);
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    layout->addStretch();
    auto update = [this] { UpdateButtons(); };
    link_.OnActiveChange = update;
    link_.OnScroll = update;
    link_.OnStateChange = update;
    link_.OnRowsChanged = [this](const TRowChange&) { UpdateButtons(); };
    UpdateButtons();
}

void TDBNavigator::SetDataSet(TDataSet* dataSet) {
    link_.SetDataSet(dataSet);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons) {
    for (QToolButton* b : buttons_) b->hide();
    for (TNavigateBtn b : buttons) buttons_[b]->show();
}

void TDBNavigator::SetTakenOver(std::initializer_list<TNavigateBtn> buttons) {
    takenOver_.fill(false);
    for (TNavigateBtn b : buttons) takenOver_[b] = true;
    UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
    TDataSet* ds = DataSet();
    const bool active = ds && ds->Active();
    const bool editing = active && ds->Editing();
    const bool empty = !active || ds->IsEmpty();
    const int recNo = active ? ds->RecNo() : 0;
    const bool up = active && recNo > 1, down = active && recNo < ds->RecordCount();
    bool enabled[kNavigateButtons] = {
        up, up, down, down,
        active && ds->CanInsert(),
        active && ds->CanDelete() && !empty,
        active && ds->CanModify() && !editing && !empty,
        editing, editing,
        active && !editing,
    };
    const bool browsing = active && !editing;
    for (TNavigateBtn b : {nbInsert, nbDelete, nbEdit, nbRefresh})
        if (takenOver_[b]) enabled[b] = browsing && (b == nbInsert || b == nbRefresh || !empty);
    for (int i = 0; i < kNavigateButtons; ++i) buttons_[static_cast<std::size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return;
    if (BeforeAction && !BeforeAction(which)) return;
    RunDataAction(this, [&] {
        switch (which) {
        case nbFirst: ds->First(); break;
        case nbPrior: ds->Prior(); break;
        case nbNext: ds->Next(); break;
        case nbLast: ds->Last(); break;
        case nbInsert: ds->Insert(); break;
        case nbDelete:
            if (!ConfirmDelete || ConfirmDeleteRecord(this)) ds->Delete();
            break;
        case nbEdit: ds->Edit(); break;
        case nbPost: ds->Post(); break;
        case nbCancel: ds->Cancel(); break;
        case nbRefresh: ds->Refresh(); break;
        }
    });
    UpdateButtons();
}
