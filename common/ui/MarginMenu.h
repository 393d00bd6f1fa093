// The popup menu of the tray programs: a menu whose left margin is filled
// with a gradient (from the bottom colour up to the top colour) and shows
// the program's name written upwards in white bold Arial.
#pragma once

#include <QColor>
#include <QMenu>

struct TMenuMargin {
    int Width;         // pixels
    QColor Bottom;     // the gradient's colour at the bottom
    QColor Top;        // and at the top
    int FontPixelSize; // of the name
    int TextOffset;    // pixels from the margin's bottom to the name's start
};

class TMarginMenu : public QMenu {
    Q_OBJECT
public:
    TMarginMenu(const QString& displayName, const TMenuMargin& margin, QWidget* parent = nullptr);
    const TMenuMargin& Margin() const { return margin_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString displayName_;
    TMenuMargin margin_;
};
