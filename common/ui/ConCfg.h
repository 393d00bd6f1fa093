// The server-address dialog: an administrator edits the address and port
// through which a service reaches the ECR server. The caller saves its
// settings afterwards.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

// The port that OK stores for the text of the port edit: 0 for a text that
// is no number; none (OK is refused) for a number outside 0..65535.
std::optional<std::uint16_t> ConCfgPort(const std::string& text);

class TfmConCfg : public QDialog {
public:
    explicit TfmConCfg(QWidget* parent = nullptr);

    // Shows the dialog modally with the address and port; OK writes both back
    // and gives true, Cancel leaves them as they were.
    static bool Execute(std::string& host, std::uint16_t& port, QWidget* parent = nullptr);

    void SetValues(const std::string& host, std::uint16_t port);
    // After OK: what the edits held.
    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }

    QLineEdit* eIP;
    QLineEdit* ePort;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

private:
    void BitBtnOKClick();

    std::string host_;
    std::uint16_t port_ = 0;
};
