// A small window that asks to be drawn again each time it is drawn: it
// counts how often the program's windows were drawn, also inside a wait
// for the server, where painting is all that runs, and can act there.
#pragma once

#include <QWidget>

#include <functional>

class TPaintProbe : public QWidget {
public:
    TPaintProbe() {
        resize(20, 20);
        show();
    }
    int Paints = 0;
    // Runs at each painting with the count so far.
    std::function<void(int)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        ++Paints;
        if (OnPaint) OnPaint(Paints);
        update();
    }
};
