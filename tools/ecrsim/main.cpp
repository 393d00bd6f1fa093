// ecrsim: simulated ECRs on a pseudo-terminal, for demos and scripts. Prints
// "PORT <device>" (the port name for the server), then takes commands on its
// standard input, one a line, and prints every block the server sends to a
// register as "BLOCK <ecr> ANSWER|COMMAND <text>". Runs until "quit" or a
// termination signal; the end of the input alone does not stop it.
//
// Printers (fiscal registers, department printers) are set up on the command
// line for several registers at once, an ECR list being numbers and ranges
// such as 1,4-6: --asks LIST:A asks with "A" on every free take, --asks
// LIST:56 with "5" and "6" in turn; --ask-fields LIST:OPER,RECEIPT,ZEROING
// sets what an "A" ask reports; --refuse LIST:TEXT makes them refuse every
// record that contains TEXT; --fiscal LIST:DIR makes them fiscal registers
// that keep their memory (open receipt, ask fields, block counter, journal)
// in DIR/ecr<N>.mem across a restart of the program, DIR created if missing.
// A memory that exists wins over --ask-fields, which then only sets up a new
// one; "printed ECR" lists the journal from before a restart as well.
#include "tools/ecrsim/EcrSimulator.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_out;

void Say(const std::string& line) {
    std::lock_guard guard(g_out);
    std::cout << line << std::endl;
}

const char* kUsage =
    "usage: ecrsim [--baud N] [--wire-time] [--link PATH] [--asks LIST:A|56]\n"
    "              [--ask-fields LIST:OPER,RECEIPT,ZEROING] [--refuse LIST:TEXT]\n"
    "              [--fiscal LIST:DIR] ECR[:SERIAL]...\n"
    "commands: request ECR BODY | raw ECR PAYLOAD | idle ECR TEXT | inline-reply ECR TEXT\n"
    "          delay ECR MS | inline-delay ECR MS | speed ECR BAUD | silent ECR on|off\n"
    "          badcrc ECR N | nak ECR N | noack ECR N\n"
    "          gap ECR MS | lf ECR | repeat ECR | loseack ECR N | add ECR [SERIAL]\n"
    "          asks ECR A|56|off | fields ECR OPER RECEIPT ZEROING\n"
    "          refuse ECR TEXT | refuse-clear ECR | printed ECR\n"
    "          remove ECR | stats ECR | quit\n";

bool ParsePolicy(const std::string& text, TAskPolicy& policy) {
    if (text == "A")
        policy = TAskPolicy::Rec;
    else if (text == "56")
        policy = TAskPolicy::SellPrint;
    else if (text == "off")
        policy = TAskPolicy::None;
    else
        return false;
    return true;
}

// "OPER,RECEIPT,ZEROING" or "OPER RECEIPT ZEROING".
bool ParseAskFields(std::string text, TSimAskFields& fields) {
    for (char& c : text)
        if (c == ',') c = ' ';
    std::istringstream in(text);
    std::string rest;
    return static_cast<bool>(in >> fields.OperNo >> fields.ReceiptNo >> fields.Zeroing) &&
           !(in >> rest);
}

// "1,4-6" gives 1, 4, 5, 6; empty when the list is not one of ECR numbers.
std::vector<int> ParseEcrList(const std::string& text) {
    std::vector<int> ecrs;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        int first = 0, last = 0;
        char dash = 0, extra = 0;
        std::istringstream range(item);
        if (!(range >> first)) return {};
        last = first;
        if (range >> dash && (dash != '-' || !(range >> last) || range >> extra)) return {};
        if (first < 1 || last > 99 || first > last) return {};
        for (int e = first; e <= last; ++e)
            ecrs.push_back(e);
    }
    return ecrs;
}

void Command(TEcrSimulator& sim, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    int ecr = 0;
    if (!(in >> verb)) return;
    if (verb == "quit") {
        kill(getpid(), SIGTERM);
        return;
    }
    if (!(in >> ecr)) {
        Say("ERROR " + line);
        return;
    }
    std::string rest;
    std::getline(in >> std::ws, rest);
    int n = std::atoi(rest.c_str());
    try {
        if (verb == "request")
            sim.QueueRequest(ecr, rest);
        else if (verb == "raw")
            sim.QueueRawRequest(ecr, rest);
        else if (verb == "idle")
            sim.SetIdleReply(ecr, rest);
        else if (verb == "inline-reply")
            sim.SetInLineReply(ecr, rest);
        else if (verb == "delay")
            sim.SetReplyDelay(ecr, n);
        else if (verb == "inline-delay")
            sim.SetInLineReplyDelay(ecr, n);
        else if (verb == "speed")
            sim.SetEcrSpeed(ecr, static_cast<std::uint32_t>(n));
        else if (verb == "silent")
            sim.SetSilent(ecr, rest == "on");
        else if (verb == "badcrc")
            sim.InjectBadCrc(ecr, n);
        else if (verb == "nak")
            sim.InjectNaks(ecr, n);
        else if (verb == "noack")
            sim.InjectNoAck(ecr, n);
        else if (verb == "gap")
            sim.InjectGap(ecr, n);
        else if (verb == "lf")
            sim.InjectLfInData(ecr);
        else if (verb == "repeat")
            sim.InjectRepeatedCounter(ecr);
        else if (verb == "loseack")
            sim.InjectLostAck(ecr, n);
        else if (verb == "add")
            sim.AddEcr(ecr, rest);
        else if (verb == "remove")
            sim.RemoveEcr(ecr);
        else if (verb == "asks") {
            TAskPolicy policy;
            if (!ParsePolicy(rest, policy)) {
                Say("ERROR " + line);
                return;
            }
            sim.SetAskPolicy(ecr, policy);
        } else if (verb == "fields") {
            TSimAskFields fields;
            if (!ParseAskFields(rest, fields)) {
                Say("ERROR " + line);
                return;
            }
            sim.SetAskFields(ecr, fields);
        } else if (verb == "refuse")
            sim.AddRefusal(ecr, rest);
        else if (verb == "refuse-clear")
            sim.ClearRefusals(ecr);
        else if (verb == "printed") {
            for (const TSimPrinted& p : sim.Printed(ecr))
                Say("PRINTED " + std::to_string(ecr) + " " + std::to_string(p.Receipt) + " " +
                    p.Kind + " " + p.Text);
        } else if (verb == "stats") {
            TSimEcrStats s = sim.Stats(ecr);
            Say("STATS " + std::to_string(ecr) + " takes=" + std::to_string(s.Takes) + " replies=" +
                std::to_string(s.Replies) + " delivered=" + std::to_string(s.RequestsDelivered) +
                " blocks=" + std::to_string(s.BlocksReceived) +
                " bad=" + std::to_string(s.BadBlocks) + " frees=" + std::to_string(s.Frees) +
                " asks=" + std::to_string(s.Asks) + " refused=" + std::to_string(s.Refused) +
                " missed=" + std::to_string(s.MissedAnswers) +
                " counter=" + std::to_string(sim.BlockCounter(ecr)));
            return;
        } else {
            Say("ERROR " + line);
            return;
        }
        Say("OK");
    } catch (const std::exception& e) {
        Say(std::string("ERROR ") + e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::uint32_t baud = 9600;
    bool wireTime = false;
    std::string link;
    std::vector<std::pair<int, std::string>> ecrs;
    // The printer switches, applied once every register is there; the
    // fiscal memories last, so that one that exists overrides the others.
    std::vector<std::function<void(TEcrSimulator&)>> printers;
    std::vector<std::function<void(TEcrSimulator&)>> memories;
    // "LIST:VALUE" of a printer switch; false when it is malformed.
    auto listAndValue = [](const std::string& arg, std::vector<int>& list, std::string& value) {
        auto colon = arg.find(':');
        if (colon == std::string::npos) return false;
        list = ParseEcrList(arg.substr(0, colon));
        value = arg.substr(colon + 1);
        return !list.empty();
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::vector<int> list;
        std::string value;
        TAskPolicy policy;
        TSimAskFields fields;
        if (arg == "--asks" && i + 1 < argc) {
            if (!listAndValue(argv[++i], list, value) || !ParsePolicy(value, policy)) {
                std::cerr << "bad --asks " << argv[i] << "\n" << kUsage;
                return 2;
            }
            printers.push_back([list, policy](TEcrSimulator& sim) {
                for (int ecr : list)
                    sim.SetAskPolicy(ecr, policy);
            });
        } else if (arg == "--ask-fields" && i + 1 < argc) {
            if (!listAndValue(argv[++i], list, value) || !ParseAskFields(value, fields)) {
                std::cerr << "bad --ask-fields " << argv[i] << "\n" << kUsage;
                return 2;
            }
            printers.push_back([list, fields](TEcrSimulator& sim) {
                for (int ecr : list)
                    sim.SetAskFields(ecr, fields);
            });
        } else if (arg == "--refuse" && i + 1 < argc) {
            if (!listAndValue(argv[++i], list, value) || value.empty()) {
                std::cerr << "bad --refuse " << argv[i] << "\n" << kUsage;
                return 2;
            }
            printers.push_back([list, value](TEcrSimulator& sim) {
                for (int ecr : list)
                    sim.AddRefusal(ecr, value);
            });
        } else if (arg == "--fiscal" && i + 1 < argc) {
            if (!listAndValue(argv[++i], list, value) || value.empty()) {
                std::cerr << "bad --fiscal " << argv[i] << "\n" << kUsage;
                return 2;
            }
            memories.push_back([list, value](TEcrSimulator& sim) {
                std::filesystem::create_directories(value);
                for (int ecr : list)
                    sim.SetFiscalMemory(ecr, value + "/ecr" + std::to_string(ecr) + ".mem");
            });
        } else if (arg == "--baud" && i + 1 < argc)
            baud = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        else if (arg == "--wire-time")
            wireTime = true;
        else if (arg == "--link" && i + 1 < argc)
            link = argv[++i];
        else if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
            auto colon = arg.find(':');
            int ecr = std::atoi(arg.substr(0, colon).c_str());
            if (ecr < 1 || ecr > 99) {
                std::cerr << "ECR numbers are 1..99: " << arg << "\n" << kUsage;
                return 2;
            }
            ecrs.emplace_back(ecr, colon == std::string::npos ? "" : arg.substr(colon + 1));
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }

    TEcrSimulator sim;
    sim.SetLine(baud, wireTime);
    for (const auto& [ecr, serial] : ecrs)
        sim.AddEcr(ecr, serial);
    try {
        for (const auto& apply : printers)
            apply(sim);
        for (const auto& apply : memories)
            apply(sim);
    } catch (const std::out_of_range& e) { // a printer switch names an ECR not on the line
        std::cerr << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) { // a memory that cannot be made or read
        std::cerr << "ecrsim: " << e.what() << "\n";
        return 1;
    }
    sim.SetOnBlock([](int ecr, const TSimBlock& block) {
        Say("BLOCK " + std::to_string(ecr) + (block.Command ? " COMMAND " : " ANSWER ") +
            block.Text);
    });
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(sim.PortName().c_str(), link.c_str()) != 0) {
            std::perror(link.c_str());
            return 1;
        }
    }
    sim.Start();
    Say("PORT " + (link.empty() ? sim.PortName() : link));

    std::thread([&sim] {
        std::string line;
        while (std::getline(std::cin, line))
            Command(sim, line);
    }).detach();

    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.Stop();
    if (!link.empty()) unlink(link.c_str());
    // The input reader may still sit in a read: end without unwinding it.
    std::fflush(stdout);
    _exit(0);
}
