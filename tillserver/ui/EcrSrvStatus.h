// The status window: the ECRs the server serves, refreshed every second
// while the window is visible, and an About page. One window for the
// program's life, made on first use.
#pragma once

#include "common/ui/LinkLabel.h"
#include "tillserver/ServerCore.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// The round indicator: green while the server polls, red otherwise.
class TIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TIndicator(QWidget* parent = nullptr);
    void SetColour(const QColor& colour);
    QColor Colour() const { return colour_; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor colour_;
};

class TfmEcrSrvStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    static inline const QColor kGreen{0x00, 0x80, 0x00};
    static inline const QColor kRed{0xFF, 0x00, 0x00};

    explicit TfmEcrSrvStatus(TServerCore& core, QWidget* parent = nullptr);

    // Refreshes the Status page from the server; a failure is logged and
    // the window stays.
    void UpdateMonitor();

    QTabWidget* PageControl;
    QWidget* tsStatus;
    QWidget* tsAbout;
    QLabel* lblServed;
    TIndicator* shIndicator;
    QLabel* lblSettings;
    QLabel* lblLanguage;
    // The line's trouble (the port gone, no register answering); hidden
    // while the line is well.
    QLabel* lblLine;
    QTableWidget* sgECRs;
    // The ECRs whose sales records wait for the holder of their set 1, and
    // the operator's way to let a register's records go.
    QTableWidget* sgKept;
    QPushButton* btnLetGo;
    // Shown while the sales journal cannot be written, with the reason.
    QLabel* lblJournalFault;
    QTimer* tmrDisplay;
    TLinkLabel* lblEMail;
    TLinkLabel* lblWeb;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* MakeStatusPage();
    void ShowKept(const TServerStatus& status);
    // Asks, naming how many records go, and lets the selected ECR's go.
    void LetGoSelected();
    // The ECR of the selected row of sgKept when its records may be let go; 0 otherwise.
    int SelectedKept() const;
    QWidget* MakeAboutPage();

    TServerCore& core_;
};
