#include "common/ui/PlaceWindow.h"

#include "platform/CodePage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

struct TPlace {
    const char* name;
    bool above, left;
};

// The four services around the centre of the monitor.
const TPlace kPlaces[] = {
    {"SALESPOSTER", true, true},
    {"ZIZEDIZIV", true, false},
    {"RECEIPTRELAY", false, true},
    {"ORDERPRINTER", false, false},
};

} // namespace

void PlaceWindow(const std::string& programName, QWidget* form) {
    const std::string name = AnsiUpperCase(programName);
    const TPlace* place = nullptr;
    for (const TPlace& p : kPlaces)
        if (name == p.name) place = &p;
    if (!place) return;
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect monitor = screen->geometry();
    QSize frame = form->frameGeometry().size();
    int h = frame.height(), w = frame.width();
    int top = place->above ? monitor.height() / 2 - (h + 5) : monitor.height() / 2 + 5;
    int left = place->left ? monitor.width() / 2 - (w + 5) : monitor.width() / 2 + 5;
    form->move(monitor.x() + left, monitor.y() + top);
}
