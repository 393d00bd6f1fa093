#include "tillserver/ui/EcrSrvStatus.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Help.h"
#include "tillserver/ui/Pictures.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidths[] = {53, 64, 58, 156};
constexpr int kRowHeight = 17;

} // namespace

// --- TIndicator --------------------------------------------------------------

TIndicator::TIndicator(QWidget* parent) : QWidget(parent), colour_(TfmEcrSrvStatus::kRed) {
    setFixedSize(sizeHint());
}

void TIndicator::SetColour(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void TIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour_);
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

// --- TfmEcrSrvStatus ---------------------------------------------------------

TfmEcrSrvStatus::TfmEcrSrvStatus(TServerCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core) {
    setWindowTitle(ToQString(ApplicationTitle()));
    PageControl = new QTabWidget(this);
    tsStatus = MakeStatusPage();
    tsAbout = MakeAboutPage();
    PageControl->addTab(tsStatus, tr("Status"));
    PageControl->addTab(tsAbout, tr("About"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    tmrDisplay = new QTimer(this);
    tmrDisplay->setInterval(kRefreshMs);
    connect(tmrDisplay, &QTimer::timeout, this, &TfmEcrSrvStatus::UpdateMonitor);
    resize(380, 360);
}

QWidget* TfmEcrSrvStatus::MakeStatusPage() {
    auto* page = new QWidget;
    lblServed = new QLabel(tr("Served ECRs"), page);
    auto* panel = new QWidget(page);
    panel->setAutoFillBackground(true);
    shIndicator = new TIndicator(panel);
    lblSettings = new QLabel(panel);
    lblLanguage = new QLabel(panel);
    lblSettings->setAlignment(Qt::AlignCenter);
    lblLanguage->setAlignment(Qt::AlignCenter);
    auto* labels = new QVBoxLayout;
    labels->addWidget(lblSettings);
    labels->addWidget(lblLanguage);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(shIndicator);
    panelLayout->addLayout(labels, 1);

    sgECRs = new QTableWidget(1, 4, page);
    sgECRs->setHorizontalHeaderLabels({"Log No", "Ser No", "Mode", "SET:ID"});
    for (int c = 0; c < 4; ++c)
        sgECRs->setColumnWidth(c, kColumnWidths[c]);
    sgECRs->verticalHeader()->hide();
    sgECRs->verticalHeader()->setDefaultSectionSize(kRowHeight);
    sgECRs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgECRs->setSelectionMode(QAbstractItemView::NoSelection);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblServed);
    layout->addWidget(panel);
    layout->addWidget(sgECRs, 1);
    return page;
}

QWidget* TfmEcrSrvStatus::MakeAboutPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    TAboutLines about = AddAboutLines(layout, page, TrayPicture(true).pixmap(32, 32));
    lblEMail = about.EMail;
    lblWeb = about.Web;
    layout->addStretch();
    return page;
}

void TfmEcrSrvStatus::showEvent(QShowEvent* e) {
    PageControl->setCurrentWidget(tsStatus);
    UpdateMonitor();
    tmrDisplay->start();
    QWidget::showEvent(e);
}

void TfmEcrSrvStatus::hideEvent(QHideEvent* e) {
    tmrDisplay->stop();
    QWidget::hideEvent(e);
}

void TfmEcrSrvStatus::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        ShowHelp(hcStatus);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfmEcrSrvStatus::UpdateMonitor() {
    try {
        const TServerStatus status = core_.RefreshStatus();
        shIndicator->SetColour(status.PollingActive ? kGreen : kRed);
        const int rows = std::max<int>(1, static_cast<int>(status.Ecrs.size()));
        sgECRs->setRowCount(rows);
        for (int c = 0; c < 4; ++c)
            sgECRs->setItem(0, c, new QTableWidgetItem);
        int row = 0;
        for (const TEcrStatus& ecr : status.Ecrs) {
            const QString cells[] = {
                QString::number(ecr.Ecr),
                QString::fromStdString(SerialNoText(ecr.SerialNo)),
                QString::fromStdString(ModeText(ecr.Mode)),
                QString::fromStdString(SetIdText(ecr.Holders)),
            };
            for (int c = 0; c < 4; ++c)
                sgECRs->setItem(row, c, new QTableWidgetItem(cells[c]));
            ++row;
        }
    } catch (const std::exception& e) {
        WriteLog(std::string("UpdateMonitor: ") + e.what());
    }
}
