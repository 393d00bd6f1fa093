// Messages between two copies of one installed program: a second start asks
// the copy that runs to come to the front (code 1) or to quit (code 2, the
// text being the password). The copy that holds the program's lock listens
// on a Unix-domain socket named after the program's full path, in a folder
// of the user's own (mode 0700, the socket 0600), and takes messages only
// from processes of the same user (SO_PEERCRED); copies installed in other
// folders have other names and never meet. Everything runs on the thread
// that made the messenger (the main thread), through its Qt event loop.
#pragma once

#include "platform/ModulePath.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

class TSelfMessenger : public QObject {
    Q_OBJECT
public:
    // The handler of a message: its code, its text (at most kReceivedText
    // characters) and whether this very process sent it.
    using TMyEvent = std::function<void(TSelfMessenger& sender, std::int32_t msgId,
                                        const std::string& text, bool loopBack)>;

    enum : std::int32_t { smRestore = 1, smQuit = 2 };
    static constexpr std::size_t kMaxText = 65534;
    static constexpr std::size_t kReceivedText = 255;

    // programPath: the path the name is made of; by default the program's
    // files as the single-instance lock names them, so copies of one
    // executable that keep their files apart ($MEROVO_DIR) never hear each
    // other.
    explicit TSelfMessenger(const std::string& programPath = ProgramModulePath(),
                            QObject* parent = nullptr);
    ~TSelfMessenger() override;

    // The program's path with every "/" replaced by "_".
    const std::string& Name() const { return name_; }
    // The socket, empty when the user's folder for it is unusable.
    const std::string& SocketPath() const { return socketPath_; }
    // This process, as the messages name their sender.
    std::int64_t AppId() const { return appId_; }

    // Starts taking messages. False when another copy already listens or the
    // socket cannot be made; the socket of a copy that ended without removing
    // it is taken over.
    bool Listen();
    bool Listening() const { return listenFd_ >= 0; }

    // Hands the code and the text (cut to kMaxText) to the copy that listens;
    // false when none does.
    bool SendSelfMessage(std::int32_t msgId, const std::string& txt);

    TMyEvent OnSelfEvent;

    // For tests: the sender id this messenger puts into its messages.
    void SetAppIdForTesting(std::int64_t id) { appId_ = id; }

private:
    struct TClient;

    void AcceptClients();
    void ReadClient(int fd);
    void DropClient(int fd);
    void Deliver(const std::string& message);

    std::string name_;
    std::string socketPath_;
    std::int64_t appId_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNotifier_;
    std::map<int, std::unique_ptr<TClient>> clients_;
    bool inHandler_ = false;
};
