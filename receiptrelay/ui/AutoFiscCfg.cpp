#include "receiptrelay/ui/AutoFiscCfg.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/ECRsSelect.h"
#include "platform/MessageBox.h"
#include "platform/NumText.h"
#include "receiptrelay/ui/DBSearcher.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

void SetRed(QWidget* w, bool red) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, red ? Qt::red : w->parentWidget()->palette().color(QPalette::WindowText));
    w->setPalette(pal);
}

} // namespace

TfmAutoFiscCfg::TfmAutoFiscCfg(TIBDatabase& db, const TPrintModeValues& values, int fiscalEcr,
                               std::function<void()> ecrsChanged, QWidget* parent)
    : TDialog(parent), db_(db), logic_(std::make_unique<TAutoFiscCfg>(db, values, fiscalEcr)),
      ecrsChanged_(std::move(ecrsChanged)) {
    setObjectName("fmAutoFiscCfg");
    // Print mode.
    rgOrganization = new QGroupBox(this);
    rbOnRequest = new QRadioButton(rgOrganization);
    rbAutomatic = new QRadioButton(rgOrganization);
    auto* organization = new QVBoxLayout(rgOrganization);
    organization->addWidget(rbOnRequest);
    organization->addWidget(rbAutomatic);
    // Receipt format with the summary item.
    gbFormat_ = new QGroupBox(this);
    rbDetailed = new QRadioButton(gbFormat_);
    rbSummarized = new QRadioButton(gbFormat_);
    lblPluCode = new QLabel(gbFormat_);
    ePluCode = new QLineEdit(gbFormat_);
    ePluCode->setObjectName("ePluCode");
    ePluCode->setReadOnly(true);
    lblPLUName = new QLabel(gbFormat_);
    dbsPLUName = new TDBSearcher(gbFormat_);
    dbsPLUName->setObjectName("dbsPLUName");
    dbsPLUName->DataSource = &logic_->Nomen();
    dbsPLUName->DataField = "Ime";
    dbsPLUName->SearchParams = {"PluCod", "Ime"};
    dbsPLUName->SearchFields = {"PluCod", "Ime"};
    dbsPLUName->SetColumns({{"PLUCOD", "PLUCOD"}, {"IME", "IME"}});
    dbsPLUName->OnSetText = [this] {
        std::int64_t plu = 0;
        const auto code = logic_->Nomen().CurrentValue("PluCod");
        if (code && TryStrToInt64(*code, plu))
            logic_->SetSummaryItem(plu);
        else
            logic_->SetSummaryItem(std::nullopt);
        ePluCode->setText(ToQString(logic_->PluCodeText()));
    };
    auto* format = new QGridLayout(gbFormat_);
    format->addWidget(rbDetailed, 0, 0, 1, 2);
    format->addWidget(rbSummarized, 1, 0, 1, 2);
    format->addWidget(lblPluCode, 2, 0);
    format->addWidget(ePluCode, 2, 1);
    format->addWidget(lblPLUName, 3, 0);
    format->addWidget(dbsPLUName, 3, 1);
    // More settings.
    gbMore_ = new QGroupBox(this);
    lblFiscal_ = new QLabel(gbMore_);
    lblFECRNo = new QLabel(gbMore_);
    lblRuling_ = new QLabel(gbMore_);
    eRulingECRs = new QLineEdit(gbMore_);
    eRulingECRs->setReadOnly(true);
    btnRulingECRsSelect = new QPushButton(gbMore_);
    btnRulingECRsSelect->setObjectName("btnRulingECRsSelect");
    lblCount_ = new QLabel(gbMore_);
    lblForAutoFiscCount = new QLabel(gbMore_);
    lblAmount_ = new QLabel(gbMore_);
    lblForAutoFiscAmount = new QLabel(gbMore_);
    btnDoUnMark = new QPushButton(gbMore_);
    btnDoUnMark->setObjectName("btnDoUnMark");
    QPalette red = btnDoUnMark->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    btnDoUnMark->setPalette(red);
    auto* more = new QGridLayout(gbMore_);
    more->addWidget(lblFiscal_, 0, 0);
    more->addWidget(lblFECRNo, 0, 1, 1, 2);
    more->addWidget(lblRuling_, 1, 0);
    more->addWidget(eRulingECRs, 1, 1);
    more->addWidget(btnRulingECRsSelect, 1, 2);
    more->addWidget(lblCount_, 2, 0);
    more->addWidget(lblForAutoFiscCount, 2, 1, 1, 2);
    more->addWidget(lblAmount_, 3, 0);
    more->addWidget(lblForAutoFiscAmount, 3, 1, 1, 2);
    more->addWidget(btnDoUnMark, 4, 0, 1, 3);
    // The buttons.
    bbtnOK = new QPushButton(this);
    bbtnOK->setObjectName("bbtnOK");
    bbtnCancel = new QPushButton(this);
    bbtnCancel->setObjectName("bbtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbtnOK);
    buttons->addWidget(bbtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgOrganization);
    layout->addWidget(gbFormat_);
    layout->addWidget(gbMore_);
    layout->addLayout(buttons);

    // The copy's values.
    const TPrintModeValues& v = logic_->Values();
    (v.AutoPrint ? rbAutomatic : rbOnRequest)->setChecked(true);
    (v.Summarized ? rbSummarized : rbDetailed)->setChecked(true);
    SummaryControlsEnabled(v.Summarized);
    ePluCode->setText(ToQString(logic_->PluCodeText()));
    dbsPLUName->SetAnsiText(logic_->PluNameText());
    setWindowTitle(ToQString(ApplicationTitle()));
    RetranslateUi();
    RefreshWaitingDocs();

    connect(rbOnRequest, &QRadioButton::clicked, this, [this] { logic_->Values().AutoPrint = false; });
    connect(rbAutomatic, &QRadioButton::clicked, this, [this] { logic_->Values().AutoPrint = true; });
    connect(rbDetailed, &QRadioButton::clicked, this, [this] {
        logic_->Values().Summarized = false;
        SummaryControlsEnabled(false);
    });
    connect(rbSummarized, &QRadioButton::clicked, this, [this] {
        logic_->Values().Summarized = true;
        SummaryControlsEnabled(true);
    });
    connect(btnRulingECRsSelect, &QPushButton::clicked, this, [this] { btnRulingECRsSelectClick(); });
    connect(btnDoUnMark, &QPushButton::clicked, this, [this] { btnDoUnMarkClick(); });
    connect(bbtnOK, &QPushButton::clicked, this, [this] { bbtnOKClick(); });
    connect(bbtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfmAutoFiscCfg::~TfmAutoFiscCfg() = default;

void TfmAutoFiscCfg::RetranslateUi() {
    rgOrganization->setTitle(tr(" Режим на печат "));
    rbOnRequest->setText(tr("Заявка за печат"));
    rbAutomatic->setText(tr("Автоматичен печат"));
    gbFormat_->setTitle(tr(" Формат на белжката "));
    rbDetailed->setText(tr("Подробна"));
    rbSummarized->setText(tr("Обобщаващ артикул"));
    lblPluCode->setText(tr("Код"));
    lblPLUName->setText(tr("Име"));
    gbMore_->setTitle(tr(" Допълнителни настройки "));
    lblFiscal_->setText(tr("Фискален апарат:"));
    lblRuling_->setText(tr("Командващи апарати:"));
    lblCount_->setText(tr("Брой сметки маркирани\r\nза автоматичен печат:"));
    lblAmount_->setText(tr("Стойност:"));
    btnRulingECRsSelect->setText("...");
    btnDoUnMark->setText(tr("Служебно демаркиране"));
    bbtnOK->setText(tr("OK"));
    bbtnCancel->setText(tr("Cancel"));
}

void TfmAutoFiscCfg::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    TDialog::changeEvent(e);
}

void TfmAutoFiscCfg::SummaryControlsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{lblPluCode, ePluCode, lblPLUName, dbsPLUName})
        w->setEnabled(on);
}

void TfmAutoFiscCfg::RefreshWaitingDocs() {
    logic_->RefreshWaitingDocs();
    lblFECRNo->setText(ToQString(logic_->FiscalEcrText()));
    eRulingECRs->setText(ToQString(logic_->RulingEcrsText()));
    lblForAutoFiscCount->setText(ToQString(logic_->CountText()));
    SetRed(lblForAutoFiscCount, logic_->WaitingCount() != 0);
    lblForAutoFiscAmount->setText(ToQString(logic_->AmountText()));
    SetRed(lblForAutoFiscAmount, !logic_->WaitingAmount().IsZero());
}

void TfmAutoFiscCfg::btnRulingECRsSelectClick() {
    if (!db_.Connected()) {
        ShowMsg(this, Ansi("Няма връзка с база данни:\r\n") + db_.DatabaseName, mkError, MB_OK);
        return;
    }
    TPrintModeValues& v = logic_->Values();
    TEcrSet excluded; // the fiscal ECR commands nothing
    excluded.Include(logic_->FiscalEcr());
    TfmECRsSelect::Execute(db_, v.CommandingSetPassword, excluded,
                           ApplicationTitle() + " - " + Ansi("Избор на командващи апарати"), true,
                           v.CommandingEcrs, this);
    RefreshWaitingDocs();
    if (ecrsChanged_) ecrsChanged_();
}

void TfmAutoFiscCfg::btnDoUnMarkClick() {
    try {
        logic_->UnMarkWaitingDocs();
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
        return;
    }
    RefreshWaitingDocs();
}

void TfmAutoFiscCfg::bbtnOKClick() {
    bool unmark = false;
    switch (logic_->CheckOk()) {
    case TAutoFiscCfg::TOk::NoCommandingEcrs:
        ShowMsg(this, Ansi("Няма комадващи апарати"), mkError, MB_OK);
        return;
    case TAutoFiscCfg::TOk::NoSummaryItem:
        ShowMsg(this, Ansi("Не е избран обобщаващ артикул"), mkQuestion, MB_OK);
        return;
    case TAutoFiscCfg::TOk::AskUnmark:
        switch (ShowMsg(this, logic_->UnmarkQuestion(), mkQuestion, MB_YESNOCANCEL)) {
        case IDCANCEL:
            return;
        case IDYES:
            unmark = true;
            break;
        default:
            break;
        }
        break;
    case TAutoFiscCfg::TOk::Close:
        break;
    }
    try {
        result_ = logic_->Accept(unmark);
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
        return;
    }
    accept();
}

void TfmAutoFiscCfg::reject() {
    logic_->Cancel();
    TDialog::reject();
}

bool TfmAutoFiscCfg::Execute(TIBDatabase& db, TPrintModeValues& values, int fiscalEcr,
                             std::function<void()> ecrsChanged, QWidget* parent) {
    TfmAutoFiscCfg form(db, values, fiscalEcr, std::move(ecrsChanged), parent);
    if (form.exec() != QDialog::Accepted) return false;
    values = form.Result();
    return true;
}
