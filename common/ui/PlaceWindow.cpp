#include "common/ui/PlaceWindow.h"

#include "common/CodePage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void PlaceWindow(const std::string& programName, QWidget* form) {
    std::string name = AnsiUpperCase(programName);
    bool above, left;
    if (name == "SALESPOSTER") above = true, left = true;
    else if (name == "ZIZEDIZIV") above = true, left = false;
    else if (name == "RECEIPTRELAY") above = false, left = true;
    else if (name == "ORDERPRINTER") above = false, left = false;
    else return;
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect monitor = screen->geometry();
    QSize frame = form->frameGeometry().size();
    int h = frame.height(), w = frame.width();
    int top = above ? monitor.height() / 2 - (h + 5) : monitor.height() / 2 + 5;
    int leftPos = left ? monitor.width() / 2 - (w + 5) : monitor.width() / 2 + 5;
    form->move(monitor.x() + leftPos, monitor.y() + top);
}
