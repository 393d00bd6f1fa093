// A contact line of an About page that opens its address when clicked (a
// web address, or a "mailto:" one) and turns blue while the mouse is over it.
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    const QString& Url() const { return url_; }
    // A click turns the line black again before the address opens.
    bool BlackWhenClicked = false;

signals:
    void Opened(const QString& url);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetColour(const QColor& colour);
    QString url_;
};
