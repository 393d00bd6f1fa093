// orderprinter's main form over a running service: its menu and how it
// follows the service, its status window's own lines, and the choice of
// the monitored ECRs with its question (Yes and No only).
#include "orderprinter/ui/Main.h"

#include "common/ui/ECRsSelect.h"
#include "common/ui/ServiceStatus.h"
#include "orderprinter/testing/OPrnFixture.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class OPrnMainForm : public TOPrnFixture {
protected:
    void MakeForm() {
        Config({1, 2}, {1});
        service = std::make_unique<TRecordedOrderPrinter>(*config);
        service->SetDelays(20, 20, 20);
        form = std::make_unique<TfmOPrnMain>(*service);
        form->Create("v3.0.1.1");
    }
    void TearDown() override {
        form.reset();
        TOPrnFixture::TearDown();
    }
    QAction* Item(int command) { return form->Action(command); }

    std::unique_ptr<TfmOPrnMain> form;
};

TEST_F(OPrnMainForm, TheMenuHasTheServicesItemsAndLocksTheSettingsWhileRunning) {
    MakeForm();
    EXPECT_EQ(form->lblTitle->text(), "orderprinter");
    QStringList captions;
    for (QAction* a : form->PopupMenu()->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions.join("|"),
              QString::fromUtf8("Паро&ла|Касов сърв&ър|&Обслужвани щандове|Следени &КА|&Допълнителни настройки|-|"
                                "&Език|-|Стат&ус|&Помощ|-|&Старт|И&зход"));
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(Item(scStartStop)->text(), QString::fromUtf8("&Стоп"));
    for (int command : {int(scPassword), int(scServer), int(TOrderPrinter::cmDepartments),
                        int(TOrderPrinter::cmMonitoredEcrs), int(TOrderPrinter::cmSettings), int(scLanguage)})
        EXPECT_FALSE(Item(command)->isEnabled()) << command;
    for (int command : {int(scStatus), int(scHelp), int(scStartStop), int(scExit)})
        EXPECT_TRUE(Item(command)->isEnabled()) << command;
    RenderToPng(*form->PopupMenu(), "OrderPrinterTrayMenu");

    Item(scStatus)->trigger();
    TfmServiceStatus& status = form->StatusWindow();
    EXPECT_EQ(status.windowTitle(), "orderprinter v3.0.1");
    EXPECT_EQ(status.FieldLabel("ePrintMode")->text(), QString::fromUtf8("Режим на печат:"));
    EXPECT_EQ(status.Field("ePrintMode")->text(), QString::fromUtf8("ПОРЪЧКИ"));
    EXPECT_EQ(status.Field("eDepartments")->text(), "1, 2");
    EXPECT_EQ(status.Field("eMonitored")->text(), "1");
    RenderToPng(status, "OrderPrinterStatus");
    Item(scStartStop)->trigger();
    EXPECT_EQ(service->Stops, std::vector<int>{7});
    EXPECT_TRUE(Item(TOrderPrinter::cmDepartments)->isEnabled());
}

TEST_F(OPrnMainForm, NewMonitoredEcrsAskWithYesAndNoAndYesMarksTheirOldOrders) {
    MakeForm();
    ASSERT_TRUE(WaitRunning());
    service->Stop(7);
    const int old = data.AddOrder(3, {{101, 1}, {201, 1}});
    WhenModal<TfmECRsSelect>([](TfmECRsSelect& f) {
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Следени касови апарати - orderprinter v3.0.1"));
        f.ToggleRow(2); // ECR 3
        f.btnOK->click();
    });
    boxes.QueueAnswer(IDYES);
    Item(TOrderPrinter::cmMonitoredEcrs)->trigger();
    EXPECT_TRUE(config->Record.MonitoredEcrs.Contains(3));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Flags & MB_TYPEMASK, unsigned(MB_YESNO));
    EXPECT_EQ(data.HeadBits(true, old), (1 << 1) | (1 << 2));
    EXPECT_FALSE(service->DatabaseConnected());
    // Saved for the next start.
    TOPrnConfig& now = *config;
    now.Store.Load();
    EXPECT_TRUE(now.Record.MonitoredEcrs.Contains(3));
}

} // namespace
