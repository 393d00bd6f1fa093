// The line test dialog: takes one ECR again and again on a line object of
// its own and shows the counts of blocks sent and received and of errors.
#pragma once

#include "tillserver/SimpleComObject.h"
#include "tillserver/TestEngine.h"
#include "tillserver/ui/SrvDialog.h"

#include <cstdint>
#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TfmTestLine : public TSrvDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 300;

    TfmTestLine(const std::string& portName, std::uint32_t speed, QWidget* parent = nullptr);
    ~TfmTestLine() override;

    bool Testing() const { return engine_ != nullptr; }
    const TTestEngine* Engine() const { return engine_.get(); }

    QGroupBox* gbConfig;
    QGroupBox* gbResults;
    QLabel* lblECR;
    QLineEdit* eECR;
    QLabel* lblInfo;
    QLabel* pnlSndBlocks;
    QLabel* pnlRcvBlocks;
    QLabel* pnlCRC_Errors;
    QLabel* pnlByteTimeOut_Errors;
    QLabel* pnlTimeOut_Errors;
    QPushButton* btnStartTest;
    QPushButton* btnStopTest;
    QPushButton* btnClose;
    QTimer* Timer;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void btnStartTestClick();
    void btnStopTestClick();
    void TimerTick();

    std::string portName_;
    std::uint32_t speed_;
    std::unique_ptr<TSimpleComObject> com_;
    std::unique_ptr<TTestEngine> engine_;
};
