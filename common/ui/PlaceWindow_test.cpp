#include "common/ui/PlaceWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(PlaceWindow, ServicesSitAroundTheCentreAndOthersStayPut) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    int H = screen.height(), W = screen.width();
    struct Case {
        const char* name;
        int top, left;
    } cases[] = {
        {"salesposter", H / 2 - (100 + 5), W / 2 - (200 + 5)},
        {"Zizediziv", H / 2 - (100 + 5), W / 2 + 5},
        {"receiptrelay", H / 2 + 5, W / 2 - (200 + 5)},
        {"ORDERPRINTER", H / 2 + 5, W / 2 + 5},
        {"tillserver", 7, 9},
    };
    for (const Case& c : cases) {
        QWidget form;
        form.resize(200, 100);
        form.move(9, 7);
        PlaceWindow(c.name, &form);
        EXPECT_EQ(form.pos(), QPoint(screen.x() + c.left, screen.y() + c.top)) << c.name;
    }
}

} // namespace
