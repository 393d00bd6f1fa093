#include "backoffice/admin/TBMonitor.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoMsg.h"
#include "backoffice/TBConst.h"
#include "backoffice/ui/DBJpgImg.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WaitCursor.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBGrid.h"
#include "platform/NumText.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The rows the grid fetches at a time: a screenful or two.
constexpr int kMonitorPacket = 100;
// The moment from which the view holds at least :Rows operations (a day of
// 1900 when it holds fewer): the later of the two tables' :Rows-th newest,
// each found through its index on Data descending. The newest :Rows of the
// view are all as late as it, so the view is read from it on, through the
// same indexes, instead of sorting the whole history.
const char* const kMonitorSinceSql =
    "SELECT COALESCE(MAXVALUE(COALESCE(B.D, B.E), COALESCE(B.E, B.D)), TIMESTAMP '1900-01-01') FROM "
    "(SELECT (SELECT FIRST 1 SKIP (:Rows - 1) Data FROM DocCard WHERE EcrID IS NOT NULL ORDER BY Data DESC) AS D, "
    "(SELECT FIRST 1 SKIP (:Rows - 1) Data FROM EventCard ORDER BY Data DESC) AS E FROM RDB$DATABASE) B";
constexpr int kUnregisterTries = 6;

// The events' grid: the hourglass shows while the current row changes (the
// subscriber's photo and details are read then).
class TEventsGrid : public TDBGrid {
public:
    using TDBGrid::TDBGrid;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        TWaitCursor wait;
        TDBGrid::currentChanged(current, previous);
    }
};

} // namespace

TfmTBMonitor::TfmTBMonitor(TIBDatabase& db, QWidget* parent)
    : QWidget(parent, Qt::Window),
      // "shared" names how tables are reserved and means nothing without a
      // table; the server refuses it alone.
      trnMonitor(db, {"isc_tpb_read_committed", "isc_tpb_rec_version", "isc_tpb_nowait"}),
      qrEvents(&trnMonitor), IBEvents(db), db_(db) {
    setObjectName("fmTBMonitor");
    qrEvents.Name = "qrEvents";
    qrEvents.SelectSQL = "SELECT FIRST (:Rows) * \nFROM EventMonitor \nWHERE Data >= :Since \nORDER BY Data DESC;";
    qrEvents.PacketRecords = kMonitorPacket;
    qrEvents.DeferBlobs = true;
    qrEvents.AfterOpen = [this](TDataSet&) { AfterOpen(); };
    qrEvents.AfterScroll = [this](TDataSet&) { AfterScroll(); };
    IBEvents.Events = {"UPDATE_TB_MONITOR"};
    IBEvents.OnEventAlert = [this](const std::string&, int) { EventAlert(); };
    // Nothing else says it while the owner only watches: the alerts stop
    // until the main window connects again.
    IBEvents.OnConnectionLost = [this] {
        if (isVisible()) ShowMsgDlg(BackOfficeLostConnectionText(), mtError, MBB_OK);
    };

    pnlResume = new QWidget(this);
    pnlResume->setObjectName("pnlResume");
    pnlResume->setFixedHeight(135);
    auto* pnlPicture = new QWidget(pnlResume);
    pnlPicture->setObjectName("pnlPicture");
    AbJpgImage = new TDBJPGImage(pnlPicture, 98, 130);
    AbJpgImage->setObjectName("AbJpgImage");
    AbJpgImage->setFixedSize(98, 130);
    AbJpgImage->SetStretch(true);
    AbJpgImage->SetCenter(true);
    AbJpgImage->SetDataSet(&qrEvents);
    AbJpgImage->SetDataField("AbonImage");
    auto* pictureLayout = new QVBoxLayout(pnlPicture);
    pictureLayout->setContentsMargins(2, 2, 2, 2);
    pictureLayout->addWidget(AbJpgImage);
    auto* pnlText = new QWidget(pnlResume);
    pnlText->setObjectName("pnlText");
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    auto value = [&](QFormLayout* form, const char* caption, const char* field) {
        auto* t = new TDBText(pnlText);
        t->setObjectName(QString("dbt") + field);
        t->SetDataSet(&qrEvents);
        t->SetDataField(field);
        form->addRow(QString::fromUtf8(caption), t);
    };
    value(left, "Сметка No:", "AccId");
    value(left, "Титуляр:", "TitulName");
    value(left, "Абонатен No:", "PersonId");
    value(left, "Абонат:", "AbonName");
    value(left, "Лог. No kарта:", "CardID");
    value(left, "Физ. No карта:", "CardNum");
    value(right, "Каса:", "EcrId");
    value(right, "Описание:", "EcrKomentar");
    value(right, "Сума:", "Suma");
    value(right, "Отстъпка:", "Discount");
    lblCOP = new QLabel(pnlText);
    lblCOP->setObjectName("lblCOP");
    lblResult = new QLabel(pnlText);
    lblResult->setObjectName("lblResult");
    right->addRow(QString::fromUtf8("Операция:"), lblCOP);
    right->addRow(QString::fromUtf8("Резултат:"), lblResult);
    auto* textLayout = new QHBoxLayout(pnlText);
    textLayout->addLayout(left, 1);
    textLayout->addLayout(right, 1);
    auto* resumeLayout = new QHBoxLayout(pnlResume);
    resumeLayout->setContentsMargins(0, 0, 0, 0);
    resumeLayout->addWidget(pnlPicture);
    resumeLayout->addWidget(pnlText, 1);

    // Each column as wide as its title and its longest value (an ECR's serial
    // number, a card or subscriber number of ten digits and more), so that
    // none is cut short.
    const QFontMetrics metrics = fontMetrics();
    auto column = [&](const char* field, const char* title, const char* widest) -> TGridColumn {
        const QString caption = QString::fromUtf8(title);
        const int text = std::max(metrics.horizontalAdvance(caption),
                                  metrics.horizontalAdvance(QString::fromUtf8(widest)));
        return {field, caption, text + 16};
    };
    Model.SetColumns(
        {column("DATA", "Дата", "00.00.0000 00:00:00"), column("ECRID", "Каса", "0000000000"),
         column("CARDID", "No Карта", "0000000000"),
         column("PERSONID", "Абонатен No", "000000000000"), column("SUMA", "Сума", "-0000000.00"),
         column("DISCOUNT", "Отстъпка", "000.00"), column("DOCTYPE", "Код ОП.", "000"),
         column("ERRCODE", "Резултат", "000")});
    Model.SetReadOnly(true);
    // A refusal's row in red.
    Model.OnCellStyle = [this](int row, int, TCellStyle& style) {
        TField* err = qrEvents.FindField("ErrCode");
        if (!err) return;
        try {
            style.Foreground = err->ValueAt(row).AsInt64() != 0 ? QColor(Qt::red) : QColor(Qt::black);
        } catch (const std::exception&) {
            style.Foreground = QColor(Qt::black);
        }
    };
    Model.SetDataSet(&qrEvents);
    dbgEvents = new TEventsGrid(this);
    dbgEvents->setObjectName("dbgEvents");
    dbgEvents->SetModel(&Model);
    dbgEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);

    lblShown = new QLabel(this);
    lblShown->setObjectName("lblShown");
    btnOlder = new QPushButton(QString::fromUtf8("По-стари"), this);
    btnOlder->setObjectName("btnOlder");
    connect(btnOlder, &QPushButton::clicked, this, [this] { ShowOlder(); });
    auto* pnlEvents = new QWidget(this);
    auto* eventsLayout = new QVBoxLayout(pnlEvents);
    eventsLayout->setContentsMargins(0, 0, 0, 0);
    eventsLayout->addWidget(dbgEvents, 1);
    auto* pageLayout = new QHBoxLayout;
    pageLayout->addWidget(lblShown, 1);
    pageLayout->addWidget(btnOlder);
    eventsLayout->addLayout(pageLayout);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(pnlResume);
    splitter->addWidget(pnlEvents);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);
    KeepWindowSize(this, "TfmTBMonitor", QSize(720, 520));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // A restore or a new configuration closes the main connection: the
    // registration and the view come back with it.
    db_.AddAfterConnect(this, [this] { Reconnected(); });
}

TfmTBMonitor::~TfmTBMonitor() { db_.RemoveAfterConnect(this); }

QWidget* TfmTBMonitor::Create(TIBDatabase& db, QWidget*) { return new TfmTBMonitor(db, nullptr); }

void TfmTBMonitor::OpenEvents() {
    try {
        if (!IBEvents.Registered()) IBEvents.RegisterEvents();
    } catch (const std::exception&) {
        // No alerts without a connection; the next connect registers again.
    }
    try {
        if (!qrEvents.Active()) ReadNewest();
    } catch (const std::exception&) {
        // The grid stays empty until the database answers.
    }
}

void TfmTBMonitor::ReadNewest() {
    if (!trnMonitor.InTransaction()) trnMonitor.StartTransaction();
    TIBSQL since(trnMonitor);
    since.SetSQL(kMonitorSinceSql);
    since.ParamByName("Rows").SetInteger(rows_);
    since.ExecQuery();
    const TDateTime from = since.Fields(0).AsDateTime();
    since.Close();
    qrEvents.ParamByName("Rows").SetInteger(rows_);
    qrEvents.ParamByName("Since").SetDateTime(from);
    qrEvents.Open();
    lblShown->setText(QString::fromUtf8("Последните %1 операции").arg(rows_));
}

void TfmTBMonitor::ShowOlder() {
    const int shown = qrEvents.Active() ? rows_ : 0;
    rows_ += kMonitorPage;
    try {
        qrEvents.Close();
        ReadNewest();
        // The first of the older ones, where the operator goes on reading.
        if (shown > 0) qrEvents.SetRecNo(shown + 1);
    } catch (const std::exception&) {
        // Shown again on the next alert.
    }
}

void TfmTBMonitor::showEvent(QShowEvent* e) {
    setWindowTitle(ToQString(ApplicationTitle()) + " - " + QString::fromUtf8("Монитор събития"));
    OpenEvents();
    QWidget::showEvent(e);
}

void TfmTBMonitor::hideEvent(QHideEvent* e) {
    qrEvents.Close();
    rows_ = kMonitorPage; // shown again: the newest page
    QWidget::hideEvent(e);
}

void TfmTBMonitor::closeEvent(QCloseEvent* e) {
    for (int i = 0; i < kUnregisterTries && IBEvents.Registered(); ++i) IBEvents.UnRegisterEvents();
    e->accept(); // hidden: the main window keeps the window
}

void TfmTBMonitor::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfmTBMonitor::EventAlert() {
    if (!qrEvents.Active()) return;
    // The newest rows again, as many as shown, through the indexes: a
    // payment commits when its register confirmed it, after operations
    // that came later, so what is new is not only what is newer than the
    // top row.
    try {
        qrEvents.Close();
        ReadNewest();
    } catch (const std::exception&) {
        // Shown again on the next alert.
    }
}

void TfmTBMonitor::Reconnected() {
    if (!isVisible()) return;
    qrEvents.Close();
    OpenEvents();
}

void TfmTBMonitor::AfterOpen() {
    if (TField* suma = qrEvents.FindField("Suma"))
        suma->OnGetText = [this](const TField& f, int row) -> std::string {
            try {
                if (f.ValueAt(row).IsNull()) return {};
                const TField* type = qrEvents.FindField("DocType");
                const double v = f.ValueAt(row).AsDouble();
                // Money documents count what was taken from the balance: shown as its change.
                return FormatF(type && type->ValueAt(row).AsInt64() < 50 && v != 0 ? -v : v);
            } catch (const std::exception&) {
                return f.AsStringAt(row);
            }
        };
    if (TField* discount = qrEvents.FindField("Discount")) discount->DisplayFormat = "0.00";
    // The captions above showed the first row before these rules were set.
    for (TDBText* text : pnlResume->findChildren<TDBText*>())
        text->Refresh();
}

void TfmTBMonitor::AfterScroll() {
    auto name = [this](const char* field, std::string (*text)(int)) -> QString {
        TField* f = qrEvents.FindField(field);
        if (!f || f->IsNull()) return {};
        try {
            return ToQString(text(f->AsInteger()));
        } catch (const std::exception&) {
            return {}; // a code without a name
        }
    };
    lblCOP->setText(name("DocType", DocTypeName));
    lblResult->setText(name("ErrCode", AuthResultName));
}
