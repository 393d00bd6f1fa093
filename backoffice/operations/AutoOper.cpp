#include "backoffice/operations/AutoOper.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/FormParts.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using backoffice::U;

namespace {

struct TModeTexts {
    const char* Caption;
    const char* AllTypes;
    const char* OneType; // %s: the type's name
};

const TModeTexts kModes[] = {
    {"Автоматизирано Внасяне по сметки",
     "\rПотвърдете автоматизирано внасяне на \rсоц. купон за всички сметки!",
     "\rПотвърдете автоматизирано внасяне на \rсоц. купон за сметки тип: %s?!"},
    {"Автоматизирано Установяване на Салдо",
     "\rПотвърдете установяване на салдото\rравно на соц. купон за всички сметки!",
     "\rПотвърдете установяване на салдото\rравно на соц. купон за сметки тип: %s!"},
    {"Автоматизирано Нулиране на Бонус", "\rПотвърдете нулиране на Бонус\rза всички сметки!",
     "\rПотвърдете нулиране на Бонус\rза сметки тип: %s!"},
};

const TModeTexts& TextsOf(int mode) {
    return kModes[mode >= 0 && mode < 3 ? mode : 0];
}

// The type's name, read in a short transaction of its own; empty when the type is gone.
std::string TypeName(TIBDatabase& db, int accType) {
    TIBTransaction trn(db, kTpbReadCommitted);
    trn.StartTransaction();
    TIBSQL q(trn);
    q.SetSQL("SELECT AccName FROM AccTypes WHERE TypeID = :ParAccType;");
    q.ParamByName("ParAccType").SetInteger(accType);
    q.ExecQuery();
    std::string name = q.Eof() ? std::string() : q.Fields(0).AsString();
    q.Close();
    trn.Commit();
    return name;
}

} // namespace

QString TfmAutoOper::CaptionOf(int mode) {
    return U(TextsOf(mode).Caption);
}

QString TfmAutoOper::QuestionOf(int mode, int accType, const std::string& typeName) {
    if (accType == 0) return U(TextsOf(mode).AllTypes);
    return U(TextsOf(mode).OneType).replace(QLatin1String("%s"), ToQString(typeName));
}

TfmAutoOper::TfmAutoOper(TIBDatabase& db, int mode, int accType, const std::string& typeName,
                         QWidget* parent)
    : TDBForm(db, kTpbConcurrency, parent), mode_(mode), accType_(accType) {
    setWindowTitle(CaptionOf(mode));
    auto* top = new QVBoxLayout(this);
    // The question's breaks are carriage returns; a label breaks on line feeds.
    lblQuestion =
        new QLabel(QuestionOf(mode, accType, typeName).replace(QChar('\r'), QChar('\n')), this);
    lblQuestion->setAlignment(Qt::AlignCenter);
    top->addWidget(lblQuestion);
    top->addLayout(backoffice::OkCancelRow(this, nullptr, btnOK, btnCancel));
}

void TfmAutoOper::Execute(TIBDatabase& db, int mode, int accType, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    const std::string name = accType != 0 ? TypeName(db, accType) : std::string();
    TfmAutoOper form(db, mode, accType, name, parent);
    form.exec();
}

void TfmAutoOper::OkRequested() {
    for (;;) {
        try {
            ReportSkipped(backoffice::RunAutoOper(Database, mode_, accType_));
            accept();
            return;
        } catch (const EIBError& e) {
            if (backoffice::IsLockConflict(e)) {
                if (OfferRetryAfterConflict()) continue;
                return;
            }
            // Rolled back; the form stays open.
            ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
            return;
        }
    }
}

bool OfferRetryAfterConflict() {
    return ShowMsgDlg(BackOfficeBusyText("Сметки от операцията се променят") +
                          Ansi(" Опитайте отново?"),
                      mtError, MBB_RETRY | MBB_CANCEL) == IDRETRY;
}

void ReportSkipped(const backoffice::TRunResult& result) {
    if (result.Skipped == 0) return;
    ShowMsgDlg(Ansi("Пропуснати сметки без тип или без сума на купона: ") +
                   std::to_string(result.Skipped),
               mtWarning, MBB_OK);
}
