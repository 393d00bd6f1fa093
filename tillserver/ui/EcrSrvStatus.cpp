#include "tillserver/ui/EcrSrvStatus.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Help.h"
#include "tillserver/ui/Pictures.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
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
    lblLine = new QLabel(panel);
    lblLine->setAlignment(Qt::AlignCenter);
    lblLine->setWordWrap(true);
    lblLine->setStyleSheet("color: #c00000; font-weight: bold");
    lblLine->hide();
    auto* labels = new QVBoxLayout;
    labels->addWidget(lblSettings);
    labels->addWidget(lblLanguage);
    labels->addWidget(lblLine);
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

    sgKept = new QTableWidget(0, 3, page);
    sgKept->setHorizontalHeaderLabels({tr("ECR"), tr("Kept records"), tr("Kept since")});
    sgKept->verticalHeader()->hide();
    sgKept->verticalHeader()->setDefaultSectionSize(kRowHeight);
    sgKept->horizontalHeader()->setStretchLastSection(true);
    sgKept->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgKept->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgKept->setSelectionMode(QAbstractItemView::SingleSelection);
    btnLetGo = new QPushButton(tr("Let go..."), page);
    btnLetGo->setEnabled(false);
    connect(sgKept, &QTableWidget::itemSelectionChanged, this, [this] { btnLetGo->setEnabled(SelectedKept() != 0); });
    connect(btnLetGo, &QPushButton::clicked, this, &TfmEcrSrvStatus::LetGoSelected);
    auto* keptRow = new QHBoxLayout;
    keptRow->addWidget(new QLabel(tr("Sales records kept for their poster"), page), 1);
    keptRow->addWidget(btnLetGo);

    lblJournalFault = new QLabel(page);
    lblJournalFault->setWordWrap(true);
    lblJournalFault->setStyleSheet("color: red");
    lblJournalFault->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblServed);
    layout->addWidget(panel);
    layout->addWidget(sgECRs, 1);
    layout->addLayout(keptRow);
    layout->addWidget(sgKept);
    layout->addWidget(lblJournalFault);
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
        lblLine->setText(QString::fromStdString(status.LineTrouble));
        lblLine->setVisible(!status.LineTrouble.empty());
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
        ShowKept(status);
    } catch (const std::exception& e) {
        WriteLog(std::string("UpdateMonitor: ") + e.what());
    }
}

void TfmEcrSrvStatus::ShowKept(const TServerStatus& status) {
    const QList<QTableWidgetItem*> items = sgKept->selectedItems();
    const int selected = items.isEmpty() ? 0 : sgKept->item(items.front()->row(), 0)->text().toInt();
    sgKept->clearSelection();
    sgKept->setRowCount(static_cast<int>(status.Kept.size()));
    int row = 0;
    for (const TKeptStatus& k : status.Kept) {
        QString count = QString::number(k.Count);
        if (k.Held) count += tr(" (going to their holder)");
        if (k.Dropped > 0) count += tr(", %1 dropped at the bound").arg(k.Dropped);
        const QString since =
            k.Since > 0 ? QDateTime::fromSecsSinceEpoch(k.Since).toString("dd.MM.yyyy hh:mm") : QString();
        auto* ecr = new QTableWidgetItem(QString::number(k.Ecr));
        // Only the records of a register that nobody posts now can be let go.
        ecr->setData(Qt::UserRole, !k.Held && k.Count > 0);
        ecr->setData(Qt::UserRole + 1, static_cast<qulonglong>(k.Count));
        sgKept->setItem(row, 0, ecr);
        sgKept->setItem(row, 1, new QTableWidgetItem(count));
        sgKept->setItem(row, 2, new QTableWidgetItem(since));
        if (k.Ecr == selected) sgKept->selectRow(row);
        ++row;
    }
    btnLetGo->setEnabled(SelectedKept() != 0);
    lblJournalFault->setText(
        tr("The sales journal cannot be written (%1): the registers keep their sales records "
           "until it can.")
            .arg(QString::fromStdString(status.JournalFault)));
    lblJournalFault->setVisible(!status.JournalFault.empty());
}

int TfmEcrSrvStatus::SelectedKept() const {
    const QList<QTableWidgetItem*> items = sgKept->selectedItems();
    QTableWidgetItem* item = items.isEmpty() ? nullptr : sgKept->item(items.front()->row(), 0);
    return item && item->data(Qt::UserRole).toBool() ? item->text().toInt() : 0;
}

void TfmEcrSrvStatus::LetGoSelected() {
    const int ecr = SelectedKept();
    if (ecr == 0) return;
    const qulonglong count =
        sgKept->item(sgKept->selectedItems().front()->row(), 0)->data(Qt::UserRole + 1).toULongLong();
    const QString question =
        tr("%1 sales records of ECR %2 were sold while nobody posted them. Let go, they are "
           "dropped and never posted, and the ECR's sales are no longer kept until a poster takes "
           "its SET 1 again.\n\nLet the %1 records of ECR %2 go?")
            .arg(count)
            .arg(ecr);
    if (ShowMsg(this, question.toStdString(), mkQuestion, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    const std::optional<std::size_t> gone = core_.LetGoKept(ecr);
    if (!gone)
        ShowMsg(this,
                tr("The records of ECR %1 were not let go: a poster holds its SET 1 now, or the "
                   "journal could not be written (see the log).")
                    .arg(ecr)
                    .toStdString(),
                mkWarning, MB_OK);
    UpdateMonitor();
}
