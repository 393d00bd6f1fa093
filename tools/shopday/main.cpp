// shopday: the scripted day of scripts/run --demo, on the installation that
// scripts/run started (the database of MEROVO.INI, the ECR server and the
// services beside this program). It loads the item list with the Importer
// in batch mode, opens the day's accounts where they are missing, drives the
// simulated registers through the simulator's command pipe, runs the export
// once with accountingfeed and prints what happened as a table.
//   shopday --control FIFO --output FILE [--work FOLDER]
// FIFO: the simulator's standard input; FILE: where the simulator's output
// goes; FOLDER (default the FIFO's): where the item file is written. Exit
// status 0 when the day ran, 1 when a step did not happen (named on
// standard error), 2 for a wrong call.
#include "common/IBDBDefs.h"
#include "common/IbDbCfg.h"
#include "platform/IniFile.h"
#include "platform/ModulePath.h"
#include "tools/shopday/ShopDay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

const char* kUsage = "usage: shopday --control FIFO --output FILE [--work FOLDER]\n";

// The simulator program behind its command pipe; what it printed is read
// back from its output file.
class TPipeRegisters : public TShopRegisters {
public:
    TPipeRegisters(const std::string& fifo, std::string output) : output_(std::move(output)) {
        fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    }
    ~TPipeRegisters() override {
        if (fd_ >= 0) close(fd_);
    }
    bool Open() const { return fd_ >= 0; }

    void Request(int ecr, const std::string& body) override { Send("request " + std::to_string(ecr) + " " + body); }
    void Silent(int ecr, bool silent) override {
        Send("silent " + std::to_string(ecr) + (silent ? " on" : " off"));
    }
    int TotalsPrinted(int ecr) override {
        const std::streamoff from = Size();
        const std::string e = std::to_string(ecr);
        Send("printed " + e);
        Send("stats " + e);
        // The journal's lines come before the statistics line.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(output_);
            in.seekg(from);
            int totals = 0;
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("STATS " + e + " ", 0) == 0) return totals;
                std::istringstream fields(line);
                std::string word, ecrText, receipt, kind, text;
                if (fields >> word >> ecrText >> receipt >> kind && word == "PRINTED" && ecrText == e) {
                    std::getline(fields >> std::ws, text);
                    totals += IsClosingTotal(kind.empty() ? 0 : kind[0], text) ? 1 : 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

private:
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::cerr << "shopday: the simulator did not take: " << line << "\n";
    }
    std::streamoff Size() const {
        std::ifstream in(output_, std::ios::ate);
        return in ? static_cast<std::streamoff>(in.tellg()) : 0;
    }

    int fd_ = -1;
    std::string output_;
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs one of the programs beside this one in its batch mode; its exit status.
int RunProgram(const std::string& name, const QStringList& args) {
    return QProcess::execute(QString::fromStdString(ProgramFile(name)), args);
}

int LineCount(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.empty() ? 0 : 1;
    return n;
}

bool Connect(TIBDatabase& db) {
    TIniFile ini(ProgramFile("MEROVO.INI"));
    std::string server, path, user, password;
    TIbProtocol protocol;
    ReadDBSettings(ini, server, protocol, path, kDefaultDatabaseName);
    ReadDefaultLogin(ini, user, password);
    try {
        SetupDatabase(db, server, path, false, 3, false, protocol, "", password, user);
        ConnectDatabase(db, 10, 1000);
    } catch (const std::exception& e) {
        std::cerr << "shopday: the database " << path << " did not open: " << e.what() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string fifo, output, work;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--control")
            fifo = argv[i + 1];
        else if (arg == "--output")
            output = argv[i + 1];
        else if (arg == "--work")
            work = argv[i + 1];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (fifo.empty() || output.empty() || argc % 2 == 0) {
        std::cerr << kUsage;
        return 2;
    }
    if (work.empty()) work = fifo.substr(0, fifo.find_last_of('/'));

    TPipeRegisters registers(fifo, output);
    if (!registers.Open()) {
        std::cerr << "shopday: the simulator's command pipe " << fifo << " is not open\n";
        return 1;
    }
    TIBDatabase db;
    if (!Connect(db)) return 1;
    TShopDay day(db, registers, WaitUntil);
    try {
        day.PrepareShop();
    } catch (const std::exception& e) {
        std::cerr << "shopday: the shop could not be prepared: " << e.what() << "\n";
        return 1;
    }
    const std::string items = work + "/shopday-items.txt";
    std::ofstream(items, std::ios::binary) << TShopDay::ItemFile();
    if (RunProgram("Importer", {"IMPORT", "FORMAT:FmtTEXT", QString::fromStdString("FILENAME:" + items)}) != 0) {
        std::cerr << "shopday: the Importer did not load " << items << "; see " << ProgramFile("Importer.log")
                  << "\n";
        return 1;
    }

    std::string failed;
    try {
        day.Begin();
        if (!day.Run(&failed)) {
            std::cerr << "shopday: this did not happen in time: " << failed << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "shopday: " << e.what() << "\n";
        return 1;
    }

    TIniFile feedIni(ProgramFile("accountingfeed.INI"));
    const std::string exportFile = feedIni.ReadString("AccountingFeed", "FileName", "");
    const int before = LineCount(exportFile);
    if (RunProgram("accountingfeed", {"-DOANDCLOSE"}) != 0) {
        std::cerr << "shopday: the export did not run; see " << ProgramFile("accountingfeed.LOG") << "\n";
        return 1;
    }
    std::cout << TShopDay::Table(day.Summary(LineCount(exportFile) - before, exportFile));
    return 0;
}
