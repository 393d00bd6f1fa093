// The popup menu of a program's tray icon: a menu whose left margin shows a
// text (the program's name or title) written upwards in white bold Arial on
// a vertical gradient, starting 5 pixels above the margin's bottom.
#pragma once

#include <QColor>
#include <QMenu>

struct TTrayMenuMargin {
    QString Text;
    QColor Bottom; // the gradient's colour at the margin's bottom
    QColor Top;
    int FontPixelSize = 15;
    int Width = 22;
};

class TTrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TTrayMenu(TTrayMenuMargin margin, QWidget* parent = nullptr);

    const TTrayMenuMargin& Margin() const { return margin_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TTrayMenuMargin margin_;
};
