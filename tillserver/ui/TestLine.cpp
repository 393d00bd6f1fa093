#include "tillserver/ui/TestLine.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Help.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* Panel(QWidget* parent) {
    auto* panel = new QLabel("0", parent);
    panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMinimumWidth(90);
    return panel;
}

} // namespace

TfmTestLine::TfmTestLine(const std::string& portName, std::uint32_t speed, QWidget* parent)
    : TSrvDialog(hcMain, parent), portName_(portName), speed_(speed) {
    gbConfig = new QGroupBox(tr(" Config "), this);
    gbResults = new QGroupBox(tr(" Results "), this);
    lblECR = new QLabel(tr("ECR logical number:"), gbConfig);
    eECR = new QLineEdit("1", gbConfig);
    lblInfo = new QLabel(gbConfig);
    pnlSndBlocks = Panel(gbResults);
    pnlRcvBlocks = Panel(gbResults);
    pnlCRC_Errors = Panel(gbResults);
    pnlByteTimeOut_Errors = Panel(gbResults);
    pnlTimeOut_Errors = Panel(gbResults);
    btnStartTest = new QPushButton(tr("&Start test"), this);
    btnStopTest = new QPushButton(tr("&Stop test"), this);
    btnStopTest->setEnabled(false);
    btnClose = new QPushButton(tr("&Close"), this);
    Timer = new QTimer(this);
    Timer->setInterval(kRefreshMs);

    auto* config = new QFormLayout(gbConfig);
    config->addRow(lblECR, eECR);
    config->addRow(lblInfo);
    auto* results = new QFormLayout(gbResults);
    results->addRow(tr("Sended blocks:"), pnlSndBlocks);
    results->addRow(tr("Received blocks:"), pnlRcvBlocks);
    results->addRow(tr("CRC errors:"), pnlCRC_Errors);
    results->addRow(tr("Byte timeout errors:"), pnlByteTimeOut_Errors);
    results->addRow(tr("Timeout errors:"), pnlTimeOut_Errors);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStartTest);
    buttons->addWidget(btnStopTest);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbConfig);
    layout->addWidget(gbResults);
    layout->addLayout(buttons);

    connect(btnStartTest, &QPushButton::clicked, this, &TfmTestLine::btnStartTestClick);
    connect(btnStopTest, &QPushButton::clicked, this, &TfmTestLine::btnStopTestClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Timer, &QTimer::timeout, this, &TfmTestLine::TimerTick);
}

TfmTestLine::~TfmTestLine() {
    btnStopTestClick();
}

void TfmTestLine::showEvent(QShowEvent* e) {
    for (QLabel* panel :
         {pnlSndBlocks, pnlRcvBlocks, pnlCRC_Errors, pnlByteTimeOut_Errors, pnlTimeOut_Errors})
        panel->setText("0");
    lblInfo->setText(QString("port: %1  speed: %2").arg(ToQString(portName_)).arg(speed_));
    TSrvDialog::showEvent(e);
}

// Closing the dialog ends a test that runs.
void TfmTestLine::done(int result) {
    btnStopTestClick();
    TSrvDialog::done(result);
}

void TfmTestLine::btnStartTestClick() {
    if (engine_) return;
    const int ecr = EditNumber(FromQString(eECR->text()));
    if (!IsEcrNumber(ecr)) {
        eECR->setFocus();
        ShowMsg(this, "Please, enter valid value for \"ECR\" !", mkError, MB_OK);
        return;
    }
    auto com = std::make_unique<TSimpleComObject>();
    com->SetPortName(portName_);
    auto engine = std::make_unique<TTestEngine>(*com, ecr);
    try {
        com->SetSpeed(speed_);
        engine->Start();
    } catch (const std::exception& e) {
        // The port would not open: nothing runs and the dialog stays idle.
        ShowMsg(this, e.what(), mkError, MB_OK);
        return;
    }
    com_ = std::move(com);
    engine_ = std::move(engine);
    btnStartTest->setEnabled(false);
    btnStopTest->setEnabled(true);
    Timer->start();
}

void TfmTestLine::btnStopTestClick() {
    if (!engine_) return;
    btnStartTest->setEnabled(true);
    btnStopTest->setEnabled(false);
    Timer->stop();
    engine_.reset(); // ends the thread and closes the port
    com_.reset();
}

void TfmTestLine::TimerTick() {
    if (!engine_) return;
    pnlSndBlocks->setText(QString::number(engine_->SentCount));
    pnlRcvBlocks->setText(QString::number(engine_->ReceivedCount));
    pnlCRC_Errors->setText(QString::number(engine_->CrcErrorCount));
    pnlByteTimeOut_Errors->setText(QString::number(engine_->ByteTimeoutCount));
    pnlTimeOut_Errors->setText(QString::number(engine_->TimeoutCount));
    // A test whose line failed under it goes back to idle and says why.
    if (engine_->Failed()) {
        const std::string failure = engine_->FailureText();
        btnStopTestClick();
        ShowMsg(this, failure, mkError, MB_OK);
    }
}
