#include "backoffice/admin/TBEndedPer.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/admin/IBRestore.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

namespace bo = backoffice;

namespace {

// Four-digit years while the window shows; the program's format comes back after.
class TFourDigitYears {
public:
    TFourDigitYears() : saved_(FormatSettings().ShortDateFormat) {
        FormatSettings().ShortDateFormat = std::string("dd") + FormatSettings().DateSeparator + "mm" +
                                           FormatSettings().DateSeparator + "yyyy";
    }
    ~TFourDigitYears() { FormatSettings().ShortDateFormat = saved_; }

private:
    std::string saved_;
};

} // namespace

TfmTBEndedPer::TfmTBEndedPer(TIBDatabase& db, TBackOfficeForms reports, QWidget* parent)
    : TDialog(parent), trnCurrPers(db, kTpbReadCommitted), qryCurrPers(&trnCurrPers), db_(db),
      reports_(std::move(reports)) {
    setObjectName("fmTBEndedPer");
    setWindowTitle(QString::fromUtf8("Справки приключени периоди"));
    qryCurrPers.Name = "qryCurrPers";
    // A row without its file is a closing under way or one that did not end.
    qryCurrPers.SelectSQL = "SELECT * FROM TBPeriods\nWHERE PerFile IS NOT NULL\nORDER BY PerId;";
    Model.SetColumns({{"PerId", "No", 40},
                      {"FromDateTime", QString::fromUtf8("Начална дата"), 150},
                      {"ToDateTime", QString::fromUtf8("Крайна дата"), 150},
                      {"PerFile", QString::fromUtf8("Периодичен Файл"), 320}});
    Model.SetReadOnly(true);
    Model.SetDataSet(&qryCurrPers);

    MainMenu1 = new QMenuBar(this);
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetModel(&Model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->SetDataSet(&qryCurrPers);
    DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbRefresh});
    lblLoadedPer = new QLabel(this);
    lblLoadedPer->setObjectName("lblLoadedPer");
    btnOK = new QPushButton(QString::fromUtf8("Зареди"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("&Close", this);
    btnCancel->setObjectName("btnCancel");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(DBNavigator1);
    bottom->addWidget(lblLoadedPer, 1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bottom);
    KeepWindowSize(this, "TfmTBEndedPer", QSize(760, 360));
    BuildMenu();

    connect(btnOK, &QPushButton::clicked, this,
            Guarded("TfmTBEndedPer.LoadSelectedPeriod", this, &TfmTBEndedPer::LoadSelectedPeriod));
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
            Guarded("TfmTBEndedPer.LoadSelectedPeriod", this, &TfmTBEndedPer::LoadSelectedPeriod));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::accept);
}

TfmTBEndedPer::~TfmTBEndedPer() { dbPerDB.Close(); }

void TfmTBEndedPer::BuildMenu() {
    using L = TPeriodLayout;
    using F = TBackOfficeForms;
    auto add = [this](QMenu* menu, const char* name, const char* caption, bool enabled, std::function<void()> click) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, Guarded(name, std::move(click)));
        actions_[name] = a;
    };
    auto report = [&](QMenu* menu, const char* name, const char* caption, L layout, F::TReport F::*entry,
                      bool limited) {
        add(menu, name, caption, reports_.Period && reports_.*entry,
            [this, layout, entry, limited] { RunReport(layout, reports_.*entry, limited); });
    };
    auto threshold = [&](QMenu* menu, const char* name, const char* caption, const char* title, const char* choices,
                         F::TThresholdReport F::*entry) {
        add(menu, name, caption, reports_.Threshold && reports_.*entry,
            [this, title, choices, entry] { RunThreshold(title, choices, reports_.*entry); });
    };

    QMenu* miLoadPer = MainMenu1->addMenu(QString::fromUtf8("&Операции"));
    miLoadPer->setObjectName("miLoadPer");
    add(miLoadPer, "miLoadPeriod", "&Зареждане период", true, [this] { LoadSelectedPeriod(); });
    QMenu* N1 = MainMenu1->addMenu(QString::fromUtf8("&Периодични справки"));
    N1->setObjectName("N1");
    QMenu* disc = N1->addMenu(QString::fromUtf8("Отстъпки и &Бонуси"));
    disc->setObjectName("miDiscBonusSpr");
    report(disc, "miDiscDetailSpr", "&Подробна - отстъпки", L::AccType, &F::DiscDetailSpr, false);
    report(disc, "miBonusDetailSpr", "Под&робна - бонуси", L::AccType, &F::BonusDetailSpr, false);
    report(disc, "miDiscKratkaSpr", "&Обобщена", L::AccType, &F::DiscKratkaSpr, false);
    report(disc, "miDiscIndividualSpr", "&Инидивидуална - отстъпки", L::AccNo, &F::DiscDetailSpr, false);
    report(disc, "miBonusIndividualSpr", "И&нидивидуална - бонуси", L::AccNo, &F::BonusDetailSpr, false);
    threshold(disc, "miBonusTresholdSpr", "&Бонус остатък над/под...", " БОНУСИ ",
              "Бонус остатък, по-голям от\r\nБонус остатък, по-малък от", &F::BonusThresholdSpr);
    add(N1, "miDetailed", "&Подробна", reports_.Period && reports_.DetailSpr, [this] {
        if (loadedPerId_ == 0) {
            ShowMsgDlg(Ansi("Няма зареден период."), mtError, MBB_OK);
            return;
        }
        RunReport(L::AccType, reports_.DetailSpr, true);
    });
    report(N1, "miObobshtena", "&Обобщена", L::AccType, &F::KratkaSpr, true);
    report(N1, "miPerson", "&Индивидуална", L::AccNo, &F::DetailSpr, true);
    report(N1, "mniAccTypeSpr", "&Типове сметки", L::TimeInterval, &F::AccTypeSpr, true);
    threshold(N1, "miSalda", "&Салда над/под...", " САЛДА ", "Салдо, по-голямо от\r\nСалдо, по-малко от",
              &F::SaldoThresholdSpr);
    report(N1, "miKasi", "&Каси", L::TimeInterval, &F::KasiSpr, true);
    report(N1, "miPCOperations", "Комп. опе&рации", L::TimeInterval, &F::ComputerSpr, true);
    report(N1, "miSTicketSpr", "К&упони", L::TimeInterval, &F::STicketSpr, true);
}

QAction* TfmTBEndedPer::Action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

bool TfmTBEndedPer::Execute(TIBDatabase& db, const TBackOfficeForms& reports, QWidget* parent) {
    if (!bo::CheckConnected(db)) return false;
    TfmTBEndedPer form(db, reports, parent);
    form.PrepareSideDatabase();
    try {
        form.qryCurrPers.Open();
    } catch (const std::exception& e) {
        WriteLogException("TfmTBEndedPer", e);
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return false;
    }
    TFourDigitYears years;
    form.ShowLoadedPeriod();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    const bool closed = form.exec() == QDialog::Accepted;
    form.qryCurrPers.Close();
    backoffice::EndTransaction(form.trnCurrPers);
    return closed;
}

void TfmTBEndedPer::PrepareSideDatabase() {
    dbPerDB.Close();
    // It waits for the server as the main connection does.
    bo::TakeConnectionSettings(dbPerDB, db_, bo::SideDatabaseName(db_.DatabaseName));
}

bool TfmTBEndedPer::ShowLoadedPeriod() {
    loadedPerId_ = 0;
    try {
        dbPerDB.Open();
        TIBTransaction tr(dbPerDB, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT * FROM TBPeriods Where PerId = (SELECT MAX(PerId) FROM TBPeriods);");
        q.ExecQuery();
        if (!q.Eof()) {
            loadedPerId_ = q.FieldByName("PerId").AsInteger();
            loadedFrom_ = q.FieldByName("FromDateTime").AsDateTime();
            loadedTo_ = q.FieldByName("ToDateTime").AsDateTime();
        }
        q.Close();
        tr.Commit();
    } catch (const std::exception&) {
        loadedPerId_ = 0; // no side database (yet): nothing loaded
        dbPerDB.Close();
    }
    if (loadedPerId_ == 0) {
        lblLoadedPer->setText(QString::fromUtf8("Няма зареден период"));
        return false;
    }
    lblLoadedPer->setText(ToQString(Ansi("Период No:") + std::to_string(loadedPerId_) + Ansi(" от:") +
                                    DateTimeToStr(loadedFrom_) + Ansi(" до:") + DateTimeToStr(loadedTo_)));
    return true;
}

void TfmTBEndedPer::LoadSelectedPeriod() {
    if (!qryCurrPers.Active() || qryCurrPers.IsEmpty()) return;
    std::string file = qryCurrPers.FieldByName("PerFile").AsString();
    std::string server, path;
    bo::TIbProtocol protocol = bo::pkLocal;
    try {
        bo::SplitDatabaseName(dbPerDB.DatabaseName, server, protocol, path);
    } catch (const std::exception&) {
        protocol = bo::pkTCP; // the server decides what the file is
    }
    if (protocol == bo::pkLocal && !QFileInfo::exists(ToQString(file))) {
        QFileDialog odPerFile(this, windowTitle(), QFileInfo(ToQString(file)).path(), "*.gbk *.GBK");
        odPerFile.setObjectName("odPerFile");
        odPerFile.setDefaultSuffix("gbk");
        odPerFile.setFileMode(QFileDialog::ExistingFile);
        if (odPerFile.exec() != QDialog::Accepted || odPerFile.selectedFiles().isEmpty()) return;
        file = FromQString(odPerFile.selectedFiles().front());
    }
    if (TfmIBRestore::ExecuteUnattended(dbPerDB, file, this) == IDOK) {
        ShowLoadedPeriod();
        qryCurrPers.Close();
        qryCurrPers.Open();
    } else {
        ShowMsgDlg(Ansi("Грешка при възстановяване!"), mtError, MBB_OK);
    }
}

void TfmTBEndedPer::RunReport(TPeriodLayout layout, const TBackOfficeForms::TReport& report, bool limited) {
    if (!reports_.Period || !report) return;
    TPeriodChoice choice;
    if (limited) {
        choice.MinFrom = loadedFrom_;
        choice.MaxTo = loadedTo_;
    }
    if (reports_.Period(dbPerDB, layout, choice, this)) report(dbPerDB, layout, choice, this);
}

void TfmTBEndedPer::RunThreshold(const char* title, const char* choices,
                                 const TBackOfficeForms::TThresholdReport& report) {
    if (!reports_.Threshold || !report) return;
    TThresholdChoice choice;
    if (reports_.Threshold(Ansi(title), Ansi(choices), choice, this)) report(dbPerDB, choice, this);
}
