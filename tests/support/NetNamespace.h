// A network namespace of the test's own, joined to the test's by a veth
// pair on a /30 of 10.201.0.0/16 chosen by the test's pid: a program started
// inside it (ExecPrefix) reaches the test's machine at HostAddress() and is
// reached at InsideAddress(), as a service on another machine of the shop.
// Cut() drops every packet on the pair inside the namespace, silently: no
// reset, no unreachable message, what a dead machine or a pulled cable
// leaves; Mend() lets them through again. Making it needs root, `ip` and
// `nft`; WhyNot() says what was missing, and a test skips with it.
#pragma once

#include <string>
#include <vector>

class TNetNamespace {
public:
    TNetNamespace();
    ~TNetNamespace(); // the namespace and the pair go
    TNetNamespace(const TNetNamespace&) = delete;
    TNetNamespace& operator=(const TNetNamespace&) = delete;

    bool Made() const { return whyNot_.empty(); }
    const std::string& WhyNot() const { return whyNot_; }

    const std::string& HostAddress() const { return hostAddress_; }
    const std::string& InsideAddress() const { return insideAddress_; }
    // The program and first arguments that run a program inside:
    // {"/usr/sbin/ip", "netns", "exec", <name>}; the program keeps the pid.
    const std::string& IpProgram() const { return ip_; }
    std::vector<std::string> ExecPrefix() const { return {"netns", "exec", name_}; }

    // False, with the command's output in WhyNot(), when nft refused.
    bool Cut();
    bool Mend();

private:
    bool Run(const std::vector<std::string>& argv);
    bool Inside(const std::vector<std::string>& argv);

    std::string ip_, nft_, name_, hostLink_, insideLink_, hostAddress_, insideAddress_, whyNot_;
    bool created_ = false;
};
