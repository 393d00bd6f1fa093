// receiptrelay's main form rendered offscreen over its service: the menu
// and its commanding ECRs' item, the fiscal ECR's choice with its keyboard
// type, the print mode, the status window, and the configuration closed
// from the moment a start begins.
#include "receiptrelay/ui/Main.h"

#include "common/QtText.h"
#include "common/ui/ECRsSelect.h"
#include "common/ui/Password.h"
#include "platform/CodePage.h"
#include "receiptrelay/testing/ServiceFixture.h"
#include "receiptrelay/ui/AutoFiscCfg.h"
#include "receiptrelay/ui/ECRType.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"
#include "tools/ecrsim/EcrRequests.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class RelayMainForm : public TRelayServiceFixture {
protected:
    void MakeForm(bool locked, bool autoPrint) {
        Config(locked, {kOtherCommanding, kFiscal}).Record.AutoPrint = autoPrint ? 1 : 0;
        service = std::make_unique<TRecordedRelay>(*config);
        service->SetDelays(20, 20, 20);
        form = std::make_unique<TfmReceiptrelay>(*service);
    }
    ~RelayMainForm() override { form.reset(); }

    // Checks the rows of the ECRs and presses OK.
    static void Choose(TfmECRsSelect& select, std::initializer_list<int> ecrs) {
        const auto& rows = select.Selection().Rows();
        for (int ecr : ecrs)
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].LogNo == ecr) select.ToggleRow(static_cast<int>(i));
        select.btnOK->click();
    }

    std::unique_ptr<TfmReceiptrelay> form;
};

TEST_F(RelayMainForm, TheMenuShowsTheCommandingEcrsOnlyWhereTheyMatter) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        form.reset();
        MakeForm(locked, false);
        form->Create("v3.0.7.1");
        QStringList captions;
        for (QAction* a : form->PopupMenu()->actions())
            captions << (a->isSeparator() ? "-" : a->text());
        EXPECT_EQ(captions.join("|"),
                  QString::fromUtf8("Паро&ла|Касов с&ървър|Командващи &апарати|&Фискален апарат|&Режим на печат|-|"
                                    "&Език|-|Стат&ус|&Помощ|-|&Старт|И&зход"));
        ASSERT_TRUE(WaitRunning());
        emit form->PopupMenu()->aboutToShow();
        EXPECT_EQ(form->Action(TRelayService::cmECRs)->isVisible(), locked);
        EXPECT_FALSE(form->Action(TRelayService::cmFiscEcr)->isEnabled()); // a configuration item
        RenderToPng(*form->PopupMenu(), locked ? "ReceiptrelayTrayMenuLocked" : "ReceiptrelayTrayMenu");
        service->Stop(7);
    }
}

TEST_F(RelayMainForm, ChoosingALockedFiscalEcrAsksForTheCommandingEcrs) {
    MakeForm(false, true);
    config->Record.FiscalEcr = 0;
    // Ctrl held: the keyboard type dialog; its Cancel leaves it to the model (3: locked).
    WhenModal<TfmECRsSelect>([](TfmECRsSelect& select) {
        WhenModal<TfmECRType>([](TfmECRType& type) {
            WhenModal<TfmECRsSelect>([](TfmECRsSelect& commanding) { Choose(commanding, {kCommanding}); });
            type.rbActive->click();
            type.btnCancel->click();
        });
        Choose(select, {kFiscal});
    });
    boxes.QueueAnswer(IDYES);
    form->ChooseFiscalEcr(true);
    const TRelaySettings& r = config->Record;
    EXPECT_EQ(r.FiscalEcr, kFiscal);
    EXPECT_EQ(r.KeyboardLocked, 1);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(Utf8ToWin1251(boxes.Boxes[0].Text),
              Ansi("Избран е фискален апарат с блокирана калвиатура.\r\nЖелаете ли да изберете командващи апарати?"));
    // The fiscal ECR commands nothing; the choice is saved.
    EXPECT_FALSE(r.CommandingEcrs.Contains(kFiscal));
    EXPECT_TRUE(r.CommandingEcrs.Contains(kCommanding));
    EXPECT_TRUE(r.CommandingEcrs.Contains(kOtherCommanding));
    EXPECT_FALSE(service->DatabaseConnected());

    // Without Ctrl the model decides; an active keyboard asks nothing more.
    Exec("UPDATE Kasi SET Model = 1 WHERE LogNo = 9");
    WhenModal<TfmECRsSelect>([](TfmECRsSelect& select) { select.btnOK->click(); });
    form->ChooseFiscalEcr(false);
    EXPECT_EQ(config->Record.KeyboardLocked, 0);
    EXPECT_EQ(boxes.Boxes.size(), 1u);
}

TEST_F(RelayMainForm, ThePrintModeDialogWritesTheRecordOnOk) {
    MakeForm(true, false);
    WhenModal<TfmAutoFiscCfg>([](TfmAutoFiscCfg& dialog) {
        dialog.rbAutomatic->click();
        dialog.rbSummarized->click();
        dialog.bbtnOK->click();
    });
    form->ChoosePrintMode();
    EXPECT_EQ(config->Record.AutoPrint, 1);
    EXPECT_EQ(config->Record.Summarized, 1);
    WhenModal<TfmAutoFiscCfg>([](TfmAutoFiscCfg& dialog) {
        dialog.rbOnRequest->click();
        dialog.bbtnCancel->click();
    });
    form->ChoosePrintMode();
    EXPECT_EQ(config->Record.AutoPrint, 1);
    EXPECT_FALSE(service->DatabaseConnected());
}

TEST_F(RelayMainForm, TheStatusWindowHasItsTestKey) {
    MakeForm(true, false);
    form->Create("v3.0.7.1");
    ASSERT_TRUE(WaitRunning());
    form->Action(scStatus)->trigger();
    TfmServiceStatus& status = form->StatusWindow();
    ASSERT_TRUE(status.isVisible());
    EXPECT_EQ(FromQString(status.Field("eState")->text()), Ansi("СТАРТИРАН - ЗАЯВКА ЗА ПЕЧАТ"));
    EXPECT_EQ(status.Field("eTerminals")->text(), "4, 9");
    EXPECT_EQ(status.Field("eFPrn")->text(), "9");
    RenderToPng(status, "ReceiptrelayStatus");
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QApplication::sendEvent(&status, &key);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "This exception was created to test StackTrace Dump !!!");
    EXPECT_NE(ReadFileBytes(dir.File("receiptrelay.log")).find("EXCEPTION in TfmStatus.FormKeyDown"),
              std::string::npos);
}

// The sales in doubt are listed under the lines, each settled by one
// button: printed, or printed now.
TEST_F(RelayMainForm, TheStatusWindowListsTheSalesInDoubtAndSettlesEachWithOneButton) {
    sim.SetAskPolicy(kFiscal, TAskPolicy::SellPrint);
    // A detailed sale of item 15 and a summary sale, each cut off by a stop.
    const int detailed = AddDocument(kOtherCommanding, 5, {{15, "1.20", "2"}, {16, "0.80", "1"}});
    Exec("UPDATE DocL SET Obrab = 6 WHERE Plu = 15");
    const int summary = AddDocument(kOtherCommanding, 6, {{17, "13.13", "1"}});
    Exec("UPDATE DocH SET FiscPrinted = 2");
    MakeForm(true, false);
    form->Create("v3.0.7.1");
    ASSERT_TRUE(WaitRunning());
    form->Action(scStatus)->trigger();
    TfmServiceStatus& status = form->StatusWindow();
    auto* list = status.findChild<QListWidget*>("lvDoubt");
    auto* printed = status.findChild<QPushButton*>("btnDoubtPrinted");
    auto* printNow = status.findChild<QPushButton*>("btnDoubtPrint");
    ASSERT_TRUE(list && printed && printNow);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(FromQString(list->item(0)->text()),
              Ansi("Док. ") + std::to_string(detailed) + Ansi(" (бон 5, ЕКР 4): арт. 15, 2.000 x 1.20"));
    EXPECT_EQ(FromQString(list->item(1)->text()),
              Ansi("Док. ") + std::to_string(summary) + Ansi(" (бон 6, ЕКР 4): обобщаваща продажба 13.13"));
    EXPECT_EQ(FromQString(status.Field("eDoubt")->text()).rfind("2: ", 0), 0u);
    RenderToPng(status, "ReceiptrelayStatusInDoubt");

    list->setCurrentRow(0);
    printed->click(); // the journal holds it: what is left waits for a request
    EXPECT_EQ(LineMarks(detailed), (std::vector<std::string>{"15 1.2 1", "16 0.8 0"}));
    EXPECT_EQ(FiscPrinted(detailed), 0);
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    printNow->click();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(summary) == 1; }, 20000));
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(FromQString(status.Field("eDoubt")->text()), Ansi("НЯМА"));
    EXPECT_EQ(Journal().size(), 6u + 2u); // its header, its sale and the total
}

// Whether Ctrl was held is read when the fiscal ECR's item is chosen: let go
// while the password is typed, the keyboard type is still asked.
TEST_F(RelayMainForm, CtrlHeldWhenTheFiscalEcrIsChosenCountsAfterThePassword) {
    MakeForm(true, false); // model 3 of the fiscal ECR presets a locked keyboard
    service->SetDelays(600000, 20, 20); // no start in this test
    service->Store().SetAdminPassword("pw");
    form->Create("v3.0.7.1");
    QWindow keyboard;
    keyboard.show();
    QTest::keyPress(&keyboard, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_EQ(QApplication::keyboardModifiers(), Qt::ControlModifier);
    bool typeAsked = false;
    WhenModal<TfmPassword>([&](TfmPassword& prompt) {
        QTest::keyRelease(&keyboard, Qt::Key_Control, Qt::NoModifier);
        EXPECT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);
        WhenModal<TfmECRsSelect>([&](TfmECRsSelect& select) {
            WhenModal<TfmECRType>([&](TfmECRType& type) {
                typeAsked = true;
                type.rbActive->click();
                type.btnOK->click();
            });
            select.btnOK->click();
        });
        prompt.ePassword->setText("pw");
        prompt.BitBtnOK->click();
    });
    form->Action(TRelayService::cmFiscEcr)->trigger();
    EXPECT_TRUE(typeAsked);
    EXPECT_EQ(config->Record.KeyboardLocked, 0); // the operator's word, not the model's
    EXPECT_TRUE(boxes.Boxes.empty());
}

// A command chosen while the sets are being taken opens nothing: the items
// closed when the start began, so the run keeps its database and prints.
TEST_F(RelayMainForm, ACommandChosenWhileTheSetsAreTakenOpensNothingAndTheRunPrints) {
    MakeForm(true, false);
    sim.SetAskPolicy(kFiscal, TAskPolicy::SellPrint);
    const int doc = AddDocument(kOtherCommanding, 12, {{15, "1.20", "2"}});
    TModalCloser dialogs;
    QStringList offered;
    QObject::connect(service.get(), &TTrayService::StateChanged, form.get(), [&] {
        if (!offered.isEmpty() || !service->ServerConnected() || service->Running()) return;
        for (int command : {int(TRelayService::cmFiscEcr), int(TRelayService::cmAutoFisc),
                            int(TRelayService::cmECRs), int(scServer)}) {
            offered << (form->Action(command)->isEnabled() ? "enabled" : "disabled");
            form->Action(command)->trigger();
        }
        offered << form->Action(scStartStop)->text();
    });
    form->Create("v3.0.7.1");
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(offered.join("|").toStdString(), "disabled|disabled|disabled|disabled|&Стоп");
    EXPECT_TRUE(dialogs.Seen.empty()) << dialogs.Seen.front();
    EXPECT_TRUE(service->DatabaseConnected());
    sim.QueueRequest(kOtherCommanding, OrderRequest("1204"));
    EXPECT_TRUE(WaitFor([&] { return FiscPrinted(doc) == 1; }, 20000));
    EXPECT_TRUE(boxes.Boxes.empty());
}

} // namespace
