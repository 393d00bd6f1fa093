// The transaction monitor: the card operations at the registers as they
// happen (payments, discounts, bonus and refusals, newest first) from the
// view EventMonitor: the newest 200, and 200 older ones more at each press
// of "По-стари", read again whenever the database posts UPDATE_TB_MONITOR
// while the window shows. Each read takes the rows it shows through the
// indexes on Data, however long the history. The grid fetches rows as it
// scrolls to them and only the current row's photo is read. A window of its
// own beside the main window, which makes it once and keeps it.
#pragma once

#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"
#include "platform/IBEvents.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QSplitter;
class TDBGrid;
class TDBJPGImage;
class TDBText;

class TfmTBMonitor : public QWidget {
    Q_OBJECT
public:
    // The newest operations shown at first, and the older ones each press
    // of "По-стари" adds.
    static constexpr int kMonitorPage = 200;

    explicit TfmTBMonitor(TIBDatabase& db, QWidget* parent = nullptr);
    ~TfmTBMonitor() override;

    // The main window's entry: the window, made with the database (parent
    // only for its lifetime: it is a top-level window of its own).
    static QWidget* Create(TIBDatabase& db, QWidget* owner);

    // The event alert: the view read again while it is open.
    void EventAlert();

    TIBTransaction trnMonitor;
    TIBDataSet qrEvents;
    TIBEvents IBEvents;
    TDataSetModel Model;
    QWidget* pnlResume;
    TDBJPGImage* AbJpgImage;
    QLabel *lblCOP, *lblResult;
    QLabel* lblShown; // how many of the newest operations show
    QPushButton* btnOlder;
    TDBGrid* dbgEvents;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OpenEvents();
    void ReadNewest(); // the newest rows_ operations
    void ShowOlder();
    void AfterOpen();
    void AfterScroll();
    void Reconnected();

    TIBDatabase& db_;
    int rows_ = kMonitorPage; // the operations asked for
};
