// ecrsim: simulated ECRs on a pseudo-terminal, for demos and scripts. Prints
// "PORT <device>" (the port name for the server), then takes commands on its
// standard input, one a line, and prints every block the server sends to a
// register as "BLOCK <ecr> ANSWER|COMMAND <text>". Runs until "quit" or a
// termination signal; the end of the input alone does not stop it.
#include "tools/ecrsim/EcrSimulator.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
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
    "usage: ecrsim [--baud N] [--wire-time] [--link PATH] ECR[:SERIAL]...\n"
    "commands: request ECR BODY | raw ECR PAYLOAD | idle ECR TEXT | inline-reply ECR TEXT\n"
    "          delay ECR MS | inline-delay ECR MS | speed ECR BAUD | silent ECR on|off\n"
    "          badcrc ECR N | nak ECR N | noack ECR N\n"
    "          gap ECR MS | lf ECR | repeat ECR | loseack ECR N | add ECR [SERIAL]\n"
    "          remove ECR | stats ECR | quit\n";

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
        else if (verb == "stats") {
            TSimEcrStats s = sim.Stats(ecr);
            Say("STATS " + std::to_string(ecr) + " takes=" + std::to_string(s.Takes) + " replies=" +
                std::to_string(s.Replies) + " delivered=" + std::to_string(s.RequestsDelivered) +
                " blocks=" + std::to_string(s.BlocksReceived) +
                " bad=" + std::to_string(s.BadBlocks) + " frees=" + std::to_string(s.Frees) +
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--baud" && i + 1 < argc)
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
