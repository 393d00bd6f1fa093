// A server for one test: its files in a folder of its own, its line a
// pseudo-terminal with simulated ECR 1, its TCP port chosen by the system,
// and the program log captured.
#pragma once

#include "tests/support/TempDir.h"
#include "tillserver/EcrServerCore.h"
#include "tillserver/SimpleComObject.h"
#include "tillserver/SrvConfig.h"
#include "tillserver/TillServer.h"
#include "tillserver/testing/LogCapture.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <memory>
#include <string>

class TServerOnSimulator {
public:
    TServerOnSimulator() {
        sim.AddEcr(1);
        sim.Start();
        SetIni("[Options]\nPortPath=" + sim.PortName() + "\nLanguageID=1026\n");
        config = std::make_unique<TSrvConfig>(dir.File("tillserver"));
        config->Record.TcpPort = 0;
        config->SaveRecord();
        core = std::make_unique<TEcrServerCore>(config->Record, [this] { config->SaveRecord(); });
        core->Engine().SetVersionText("v1.0.8.1");
        server = std::make_unique<TTillServer>(*config, *core, "v1.0.8.1");
    }
    ~TServerOnSimulator() {
        server.reset();
        core.reset();
    }

    void SetIni(const std::string& text) { WriteFileBytes(dir.File("tillserver.INI"), text); }
    // The line is free: a second line object can open it.
    bool LineFree() {
        TSimpleComObject other;
        other.SetPortName(sim.PortName());
        try {
            other.Open();
        } catch (const ECommError&) {
            return false;
        }
        return true;
    }

    TLogCapture log;
    TTempDir dir;
    TEcrSimulator sim;
    std::unique_ptr<TSrvConfig> config;
    std::unique_ptr<TEcrServerCore> core;
    std::unique_ptr<TTillServer> server;
};
