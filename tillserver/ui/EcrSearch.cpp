#include "tillserver/ui/EcrSearch.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Help.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char* const kSpeeds[] = {"1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400"};

} // namespace

TfmEcrSearch::TfmEcrSearch(const std::string& portName, QWidget* parent)
    : TSrvDialog(hcMain, parent), portName_(portName), com_(std::make_unique<TSimpleComObject>()),
      engine_(std::make_unique<TSearchEngine>()) {
    lblFrom = new QLabel(tr("From ECR:"), this);
    eFrom = new QLineEdit("1", this);
    lblTo = new QLabel(tr("To ECR:"), this);
    eTo = new QLineEdit("8", this);
    lblSpeeds = new QLabel(tr("Speeds:"), this);
    cbSpeeds = new QListWidget(this);
    for (const char* speed : kSpeeds) {
        auto* item = new QListWidgetItem(speed, cbSpeeds);
        const bool ticked = std::string(speed) == "4800" || std::string(speed) == "9600";
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    lblECRs = new QLabel(tr("Discovered ECRs:"), this);
    lvECRs = new QTreeWidget(this);
    lvECRs->setRootIsDecorated(false);
    lvECRs->setHeaderLabels({"", "ECR", "Speed", "Mode", "Ser.Num."});
    const int widths[] = {8, 40, 55, 60, 80};
    for (int c = 0; c < 5; ++c)
        lvECRs->setColumnWidth(c, widths[c]);
    eFrom->setMaximumWidth(60);
    eTo->setMaximumWidth(60);
    cbSpeeds->setMaximumWidth(110);
    lblActions = new QLabel(tr("Actions:"), this);
    mActions = new QPlainTextEdit(this);
    mActions->setReadOnly(true);
    btnStartTest = new QPushButton(tr("Start search"), this);
    btnStopTest = new QPushButton(tr("Stop search"), this);
    btnStopTest->setEnabled(false);
    btnClose = new QPushButton(tr("&Close"), this);
    Timer = new QTimer(this);
    Timer->setInterval(kRefreshMs);

    auto* options = new QGridLayout;
    options->addWidget(lblFrom, 0, 0);
    options->addWidget(eFrom, 0, 1);
    options->addWidget(lblTo, 1, 0);
    options->addWidget(eTo, 1, 1);
    options->addWidget(lblSpeeds, 2, 0, Qt::AlignTop);
    options->addWidget(cbSpeeds, 2, 1);
    auto* found = new QVBoxLayout;
    found->addWidget(lblECRs);
    found->addWidget(lvECRs);
    auto* top = new QHBoxLayout;
    top->addLayout(options);
    top->addLayout(found, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStartTest);
    buttons->addWidget(btnStopTest);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblActions);
    layout->addWidget(mActions, 1);
    layout->addLayout(buttons);
    resize(560, 480);

    connect(btnStartTest, &QPushButton::clicked, this, &TfmEcrSearch::btnStartTestClick);
    connect(btnStopTest, &QPushButton::clicked, this, &TfmEcrSearch::btnStopTestClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Timer, &QTimer::timeout, this, &TfmEcrSearch::TimerTick);

    engine_->SetComObject(com_.get());
    engine_->SetShowCount(kShowCount);
    // Called on the engine's thread: only posted, so the engine never waits.
    engine_->SetNotify([this] {
        QMetaObject::invokeMethod(this, &TfmEcrSearch::LogLinesReady, Qt::QueuedConnection);
    });
}

TfmEcrSearch::~TfmEcrSearch() {
    // The engine first: its thread uses the line object until it ends.
    engine_.reset();
    com_.reset();
}

bool TfmEcrSearch::Scanning() const {
    return engine_->Scanning();
}

bool TfmEcrSearch::Refuse(const char* message, QWidget* focus) {
    focus->setFocus();
    ShowMsg(this, message, mkError, MB_OK);
    return false;
}

void TfmEcrSearch::btnStartTestClick() {
    const int from = EditNumber(FromQString(eFrom->text()));
    if (!IsEcrNumber(from)) {
        Refuse("Please, enter valid value for \"From ECR\" !", eFrom);
        return;
    }
    const int to = EditNumber(FromQString(eTo->text()));
    if (!IsEcrNumber(to)) {
        Refuse("Please, enter valid value for \"To ECR\" !", eTo);
        return;
    }
    if (to < from) {
        Refuse("From ECR > To Ecr !", eFrom);
        return;
    }
    std::vector<std::string> speeds;
    for (int i = 0; i < cbSpeeds->count(); ++i)
        if (cbSpeeds->item(i)->checkState() == Qt::Checked)
            speeds.push_back(FromQString(cbSpeeds->item(i)->text()));
    if (speeds.empty()) {
        Refuse("There is not marked speeds for test !", cbSpeeds);
        return;
    }
    try {
        com_->SetPortName(portName_);
        engine_->SetFromEcr(from);
        engine_->SetToEcr(to);
        engine_->SetSpeeds(speeds);
        engine_->StartScan();
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
        return;
    }
    mActions->clear();
    SetScanning(true);
}

void TfmEcrSearch::btnStopTestClick() {
    engine_->StopScan();
    SetScanning(false);
}

void TfmEcrSearch::SetScanning(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{btnStartTest, eFrom, eTo, cbSpeeds, lblFrom,
                                                      lblTo, lblSpeeds})
        w->setEnabled(!on);
    btnStopTest->setEnabled(on);
    if (on)
        Timer->start();
    else
        Timer->stop();
}

void TfmEcrSearch::TimerTick() {
    const std::vector<TFoundRow> rows = engine_->TakeFoundForDisplay();
    lvECRs->setUpdatesEnabled(false);
    lvECRs->clear();
    for (const TFoundRow& row : rows) {
        new QTreeWidgetItem(lvECRs, {"", QString::number(row.Ecr), QString::number(row.Found.Speed),
                                     QString::fromStdString(row.Found.Mode),
                                     ToQString(row.Found.SerialNo)});
    }
    lvECRs->setUpdatesEnabled(true);
    // An engine that failed scans no more: the dialog goes back to idle, and
    // its last line in the memo says why.
    if (engine_->Failed()) {
        LogLinesReady();
        btnStopTestClick();
        ShowMsg(this, engine_->FailureText(), mkError, MB_OK);
    }
}

void TfmEcrSearch::LogLinesReady() {
    std::string line;
    while (engine_->TakeLogLine(line)) {
        if (mActions->blockCount() > kMaxMemoLines) {
            QTextCursor cursor(mActions->document()->firstBlock());
            cursor.select(QTextCursor::BlockUnderCursor);
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        mActions->appendPlainText(ToQString(line));
    }
}
