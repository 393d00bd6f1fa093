// The transaction monitor: the card operations at the registers as they
// happen (payments, discounts, bonus and refusals, newest first) from the
// view EventMonitor, read again whenever the database posts
// UPDATE_TB_MONITOR while the window shows. The grid fetches rows as it
// scrolls to them and only the current row's photo is read. A window of its
// own beside the main window, which makes it once and keeps it.
#pragma once

#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"
#include "platform/IBEvents.h"

#include <QWidget>

class QLabel;
class QSplitter;
class TDBGrid;
class TDBJPGImage;
class TDBText;

class TfmTBMonitor : public QWidget {
    Q_OBJECT
public:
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
    TDBGrid* dbgEvents;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OpenEvents();
    void AfterOpen();
    void AfterScroll();
    void Reconnected();

    TIBDatabase& db_;
};
