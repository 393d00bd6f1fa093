#include "common/ui/ConCfg.h"

#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Does `act` with the modal dialog once it shows.
void WhenShown(std::function<void(TfmConCfg*)> act) {
    QTimer::singleShot(0, [act] {
        auto* form = dynamic_cast<TfmConCfg*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        act(form);
    });
}

TEST(ConCfg, PortTextToPort) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"4999", 4999},       {" 80 ", 80}, {"0", 0},   {"65535", 65535},
        {"abc", 0},           {"", 0},      {"12x", 0}, {"65536", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConCfgPort(c.text), c.port) << c.text;
}

TEST(ConCfg, OkWritesAddressAndPortBackAndCancelLeavesThem) {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4999;
    WhenShown([](TfmConCfg* form) {
        EXPECT_EQ(form->windowTitle(), "Configure Connection");
        EXPECT_EQ(form->eIP->text(), "127.0.0.1");
        EXPECT_EQ(form->ePort->text(), "4999");
        form->eIP->setText("127.0.0.5");
        form->ePort->setText("5001");
        form->BitBtnOK->click();
    });
    EXPECT_TRUE(TfmConCfg::Execute(host, port));
    EXPECT_EQ(host, "127.0.0.5");
    EXPECT_EQ(port, 5001);

    WhenShown([](TfmConCfg* form) {
        form->eIP->setText("127.1.1.1");
        form->BitBtnCancel->click();
    });
    EXPECT_FALSE(TfmConCfg::Execute(host, port));
    EXPECT_EQ(host, "127.0.0.5");
    EXPECT_EQ(port, 5001);

    WhenShown([](TfmConCfg* form) {
        form->ePort->setText("not a number");
        form->BitBtnOK->click();
    });
    EXPECT_TRUE(TfmConCfg::Execute(host, port));
    EXPECT_EQ(port, 0);
}

TEST(ConCfg, APortOutsideTheRangeIsRefusedAndTheDialogStays) {
    TRecordingMessageBoxSink boxes;
    std::string host = "127.0.0.1";
    std::uint16_t port = 4999;
    bool stayedOpen = false;
    WhenShown([&](TfmConCfg* form) {
        form->ePort->setText("70000");
        form->BitBtnOK->click();
        stayedOpen = form->isVisible();
        form->ePort->setText("7000");
        form->BitBtnOK->click();
    });
    EXPECT_TRUE(TfmConCfg::Execute(host, port));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "The port must be a number from 0 to 65535.");
    EXPECT_EQ(port, 7000);
}

TEST(ConCfg, RendersForAPersonToLookAt) {
    TfmConCfg form;
    form.SetValues("127.0.0.1", 4999);
    form.show();
    QApplication::processEvents();
    QStringList labels;
    for (QLabel* label : form.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Server IP Address:"));
    EXPECT_TRUE(labels.contains("Server IP Port:"));
    QString dir = QString::fromStdString(BuildDir() + "/renders");
    QDir().mkpath(dir);
    EXPECT_TRUE(form.grab().save(dir + "/ConCfg.png"));
}

} // namespace
