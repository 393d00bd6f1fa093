// receiptrelay's lifecycle end to end: the real server engine on the
// simulated fiscal and commanding ECRs, the real database server, the
// service's own socket. The sets each keyboard type takes and what it then
// prints, every start check's stop with its message, refused sets, the
// server's version and a server that does not name itself (a test peer).
#include "receiptrelay/RelayService.h"

#include "common/PrmProc.h"
#include "platform/ModulePath.h"
#include "receiptrelay/testing/RelayClient.h"
#include "receiptrelay/testing/ServiceFixture.h"
#include "tests/support/TcpPeer.h"
#include "tools/ecrsim/EcrRequests.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace {

using W = TRelayWorld;

class RelayLifecycle : public TRelayServiceFixture {};

class ActiveRelayLifecycle : public TRelayServiceFixture {
protected:
    ActiveRelayLifecycle() : TRelayServiceFixture(1) {}
};

const TStatusField* Field(const std::vector<TStatusField>& fields, const std::string& name) {
    for (const TStatusField& f : fields)
        if (f.Name == name) return &f;
    return nullptr;
}

TEST_F(RelayLifecycle, ALockedKeyboardTakesTheFiscalEcrAndEachCommandingEcrAndPrintsOnRequest) {
    sim.SetAskPolicy(kFiscal, TAskPolicy::SellPrint);
    const int doc = AddDocument(kCommanding, 12, {{15, "1.20", "2"}});
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(rr.Title(), "receiptrelay v3.0.7");
    EXPECT_NE(Holder(SET_PRINT, kFiscal), 0);
    EXPECT_NE(Holder(SET_ORDER, kCommanding), 0);
    EXPECT_NE(Holder(SET_ORDER, kOtherCommanding), 0);
    EXPECT_EQ(Holder(SET_ORDER, kFiscal), 0);
    EXPECT_TRUE(rr.ServerIdentified());
    EXPECT_TRUE(rr.Mode().KeyboardLocked);
    EXPECT_EQ(rr.Mode().FiscalModel, 3);

    sim.QueueRequest(kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(doc) == 1; }, 20000));
    EXPECT_EQ(FiscalDocument(doc).size(), 1u);

    const auto fields = rr.StatusFields();
    std::vector<std::string> names;
    for (const TStatusField& f : fields)
        names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"eState", "eTerminals", "eFPrn", "eDoubt", "eDB", "eDBVersion",
                                               "eServer"}));
    EXPECT_EQ(Field(fields, "eDoubt")->Text, Ansi("НЯМА"));
    EXPECT_TRUE(Field(fields, "eDoubt")->Good);
    EXPECT_EQ(Field(fields, "eState")->Text, Ansi("СТАРТИРАН - ЗАЯВКА ЗА ПЕЧАТ"));
    EXPECT_EQ(Field(fields, "eTerminals")->Text, "3, 4");
    EXPECT_EQ(Field(fields, "eFPrn")->Text, "9");
    EXPECT_EQ(Field(fields, "eDBVersion")->Text, "3005");

    // A stop from the menu is silent and gives every set back.
    rr.Stop(7);
    EXPECT_TRUE(WaitFor([&] { return Holder(SET_PRINT, kFiscal) == 0 && Holder(SET_ORDER, kCommanding) == 0; }));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ActiveRelayLifecycle, AnActiveKeyboardTakesBothSetsOnTheFiscalEcrAndPrintsNewDocumentsAsTheyCome) {
    sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
    Config(false, {kCommanding}).Record.AutoPrint = 1;
    const int waiting = AddDocument(kCommanding, 5, {{15, "1.20", "1"}});
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitRunning());
    EXPECT_NE(Holder(SET_PRINT, kFiscal), 0);
    EXPECT_NE(Holder(SET_ORDER, kFiscal), 0);
    EXPECT_EQ(Holder(SET_ORDER, kCommanding), 0);
    // What waited is printed at the start, what comes later on its NEW_DOC.
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(waiting) == 1; }, 20000));
    const int later = AddDocument(kCommanding, 6, {{16, "0.80", "2"}});
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(later) == 1; }, 20000));
    EXPECT_EQ(FiscalDocument(later).size(), 1u);
    EXPECT_EQ(Field(rr.StatusFields(), "eState")->Text, Ansi("СТАРТИРАН - АВТОМАТИЧЕН ПЕЧАТ"));
    // On request with an active keyboard the commanding ECRs do not matter.
    rr.Record().AutoPrint = 0;
    EXPECT_EQ(Field(rr.StatusFields(), "eTerminals"), nullptr);
}

TEST_F(RelayLifecycle, EveryStartCheckStopsWithItsReasonAndMessage) {
    Exec("INSERT INTO Kasi (LogNo, Model) VALUES (20, 11)");
    struct {
        const char* what;
        std::function<void(TRelaySettings&)> setup;
        int reason;
        std::string message;
    } rows[] = {
        {"no fiscal ECR", [](TRelaySettings& r) { r.FiscalEcr = 0; }, 4, Ansi("Не е избран фискален апарат")},
        {"fiscal ECR not in Kasi", [](TRelaySettings& r) { r.FiscalEcr = 33; }, 11,
         Ansi("Фискалният апарат не е описан в базата данни")},
        {"a model outside 1..10", [](TRelaySettings& r) { r.FiscalEcr = 20; }, 10,
         Ansi("Некоректен модел на фискалния апарат")},
        {"no commanding ECRs", [](TRelaySettings& r) { r.CommandingEcrs = TEcrSet(); }, 9,
         Ansi("Няма комадващи апарати")},
        {"commanding ECRs not in Kasi",
         [](TRelaySettings& r) {
             r.CommandingEcrs.Include(7);
             r.CommandingEcrs.Include(12);
         },
         15, Ansi("Неописани касови апарати в базата данни:\r\n7, 12")},
        {"summary item not in Nomen",
         [](TRelaySettings& r) {
             r.Summarized = 1;
             r.SummaryPlu = 77;
         },
         14, Ansi("Обобщаващият артикул 77 не е намерен в БД")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.Boxes.clear();
        row.setup(Config().Record);
        TRecordedRelay& rr = Create();
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(rr.Stops, (std::vector<int>{row.reason}));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{row.message}));
        EXPECT_FALSE(rr.DatabaseConnected());
        EXPECT_EQ(Holder(SET_PRINT, kFiscal), 0);
    }
    // On request with an active keyboard no commanding ECR is needed.
    Config(false, {});
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(rr.Stops.empty());
}

TEST_F(RelayLifecycle, RefusedSetsAreCollectedAndShownTogether) {
    // Another client holds set 11 on both commanding ECRs.
    TRelayClient other(db, engine.TcpPort(), [] {
        TRelayMode m;
        m.KeyboardLocked = true;
        m.FiscalEcr = 5;
        m.CommandingEcrs.Include(3);
        m.CommandingEcrs.Include(4);
        return m;
    }());
    sim.AddEcr(5);
    ASSERT_TRUE(other.Start());
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(rr.Stops, (std::vector<int>{5}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Ansi("Незаети касови апарати:\r\nЛог. No: 3 - Set: 11; Err: 2\r\n"
                                                         "Лог. No: 4 - Set: 11; Err: 2\r\n"
                                                         "Сет 11 на касов апарат 3 е зает: сет 11 се държи от 127.0.0.1\r\n"
                                                         "Сет 11 на касов апарат 4 е зает: сет 11 се държи от 127.0.0.1\r\n")}));
}

TEST_F(RelayLifecycle, AServerOlderThanItNeedsStopsTheStart) {
    engine.Stop();
    engine.SetVersionText("v1.0.8.0");
    engine.Start(sim.PortName(), 38400, 0, 1, record);
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(rr.Stops, (std::vector<int>{16}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Ansi("Грешка !\r\nСтара версия на tillserver !\r\nТекуща: "
                                                         "v1.0.8.0\r\nНеобходима: v1.0.8.1 или по-нова")}));
    EXPECT_EQ(boxes.Boxes[0].Owner, nullptr);
}

// A server that answers as the relay expects but never says "TILLSERVER":
// the records go out in their older form.
class StrangeServer : public TRelayServiceFixture {
protected:
    // The next message from the relay.
    TServerMsg Next(TTcpPeer& peer) {
        TServerMsg m;
        auto whole = [&] { return !in_.empty() && in_.size() >= 1u + static_cast<unsigned char>(in_[0]); };
        if (!WaitFor([&] {
                in_ += peer.ReadAvailable();
                return whole();
            })) {
            ADD_FAILURE() << "no message from the relay";
            return m;
        }
        const std::size_t length = static_cast<unsigned char>(in_[0]);
        EXPECT_TRUE(UnpackMsg(in_.substr(1, length), m));
        in_.erase(0, 1 + length);
        return m;
    }
    void Reply(TTcpPeer& peer, const TServerMsg& m) {
        std::string msg;
        ASSERT_TRUE(PackMsg(msg, m));
        ASSERT_TRUE(peer.Send(FrameOf(msg)));
    }
    TServerMsg Answer(const TServerMsg& to, int err, const std::string& buff, const std::string& name = {}) {
        TServerMsg m = to;
        m.Err = static_cast<std::uint8_t>(err);
        m.Buff = buff;
        m.Name = name;
        m.NameLen = static_cast<std::uint8_t>(name.size());
        return m;
    }

    std::string in_; // what came from the relay and was not read yet
};

TEST_F(StrangeServer, GetsTheRecordsWithoutTheirEndingsAndAnErrorVersionStops) {
    TTcpListener listener;
    Config(false, {kCommanding}).Record.ServerPort = listener.Port();
    config->Record.AutoPrint = 1;
    AddDocument(kCommanding, 5, {{15, "1.20", "1"}});
    Create();
    TTcpPeer peer = listener.Accept(20000);
    ASSERT_TRUE(peer.Valid());
    TServerMsg version = Next(peer);
    EXPECT_EQ(version.Set, SET_SERVER);
    Reply(peer, Answer(version, ERR_NONE, "ECRSRV;v2.0.0.0;"));
    for (int take = 0; take < 2; ++take) {
        TServerMsg req = Next(peer);
        ASSERT_EQ(req.Cop, COP_REQ);
        EXPECT_EQ(req.Set, take == 0 ? SET_PRINT : SET_ORDER);
        Reply(peer, Answer(req, ERR_NONE, ""));
    }
    ASSERT_TRUE(WaitRunning());
    EXPECT_FALSE(service->ServerIdentified());
    // Every record printed at once, until the sale and the totals.
    std::vector<TServerMsg> records;
    while (records.size() < 9) {
        TServerMsg r = Next(peer);
        ASSERT_EQ(r.Set, SET_PRINT);
        records.push_back(r);
        Reply(peer, Answer(r, ERR_NONE, r.Cop == COP_FP_N ? "100009;1;1;7;41;0;0;3;12;13;" : r.Buff,
                           PackDocBlock({701, static_cast<std::int32_t>(records.size()), 100009, 0})));
    }
    EXPECT_EQ(records[6].Buff, "15;COLA;1.20;1.000;1;2;2;");
    EXPECT_EQ(records[7].Buff, "4;;");
    EXPECT_EQ(records[8].Cop, COP_FP_N);
    TServerMsg last = Next(peer);
    EXPECT_EQ(last.Buff, "0;;");
    Reply(peer, Answer(last, ERR_NONE, last.Buff));
    ASSERT_TRUE(WaitFor([&] { return !service->Relay().Pump().Busy(); }));
    EXPECT_EQ(service->Relay().Pump().ReceiptZeroing(), 3);

    // A release of set 11 is written to the database log.
    TServerMsg release;
    release.Set = SET_ORDER;
    release.Cop = COP_DISC;
    release.Ecr = kFiscal;
    Reply(peer, Answer(release, ERR_SET_NOT_YOURS, "100009;"));
    ASSERT_TRUE(WaitFor([&] { return Value("SELECT COUNT(*) FROM Log WHERE St = 11 AND Cop = 2") == "1"; }));
    EXPECT_EQ(Value("SELECT ID || ' ' || Errc || ' ' || Buff FROM Log"), "100009 4 " +
                                                                           ExtractFileName(ExecutablePath()) +
                                                                           " Answer COP_DISC:100009;");

    // An error answer to the version query is version 0.
    peer.Close();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(service->Stops, (std::vector<int>{8})); // the server closed the connection: silent
    service->Start(false, false);
    TTcpPeer again = listener.Accept(20000);
    ASSERT_TRUE(again.Valid());
    version = Next(again);
    Reply(again, Answer(version, ERR_SYNTAX, ""));
    ASSERT_TRUE(WaitFor([&] { return service->Stops.size() == 2; }));
    EXPECT_EQ(service->Stops.back(), 16);
    EXPECT_EQ(BoxTexts().back(), Ansi("Грешка !\r\nСтара версия на tillserver !\r\nТекуща: unknown\r\nНеобходима: "
                                      "v1.0.8.1 или по-нова"));
}

TEST(RelayServiceSettings, FieldsSitWhereTheRecordKeepsThem) {
    struct {
        const char* field;
        std::size_t offset, size;
    } rows[] = {
        {"ServerHost", offsetof(TRelaySettings, ServerHost), 256},
        {"ServerPort", offsetof(TRelaySettings, ServerPort), 2},
        {"UserName", offsetof(TRelaySettings, UserName), 256},
        {"Password", offsetof(TRelaySettings, Password), 256},
        {"Role", offsetof(TRelaySettings, Role), 256},
        {"AdminPassword", offsetof(TRelaySettings, AdminPassword), 256},
        {"FiscalEcr", offsetof(TRelaySettings, FiscalEcr), 1},
        {"FiscalSetPassword", offsetof(TRelaySettings, FiscalSetPassword), 256},
        {"KeyboardLocked", offsetof(TRelaySettings, KeyboardLocked), 1},
        {"AutoPrint", offsetof(TRelaySettings, AutoPrint), 1},
        {"Summarized", offsetof(TRelaySettings, Summarized), 1},
        {"SummaryPlu", offsetof(TRelaySettings, SummaryPlu), 8},
        {"CommandingEcrs", offsetof(TRelaySettings, CommandingEcrs), 13},
        {"CommandingSetPassword", offsetof(TRelaySettings, CommandingSetPassword), 256},
    };
    const std::size_t expected[] = {0, 256, 258, 514, 770, 1026, 1282, 1283, 1539, 1540, 1541, 1542, 1550, 1563};
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].offset, expected[i]) << rows[i].field;
        EXPECT_EQ(rows[i].offset, next) << rows[i].field;
        next = rows[i].offset + rows[i].size;
    }
    EXPECT_EQ(next, 1819u);

    // Without a file: the server on this machine, SYSDBA, no fiscal ECR,
    // detailed receipts on request, the summary item 999999999999.
    TTempDir dir;
    TRelayConfig fresh(dir.File("receiptrelay"));
    ASSERT_TRUE(fresh.Store.Opened());
    const TRelaySettings& r = fresh.Record;
    EXPECT_EQ(r.ServerHost.Get(), "127.0.0.1");
    EXPECT_EQ(r.ServerPort, 4999);
    EXPECT_EQ(r.UserName.Get(), "SYSDBA");
    EXPECT_EQ(r.Password.Get(), ""); // no built-in password
    EXPECT_EQ(r.FiscalEcr, 0);
    EXPECT_EQ(r.AutoPrint + r.Summarized + r.KeyboardLocked, 0);
    const std::int64_t plu = r.SummaryPlu; // a packed field: read it by value
    EXPECT_EQ(plu, 999999999999);
    EXPECT_TRUE(r.CommandingEcrs.Empty());
    // The store is the single-instance lock.
    EXPECT_FALSE(TRelayConfig(dir.File("receiptrelay")).Store.Opened());
}

TEST(RelayServiceSettings, TheDefaultTaxGroupSwitchIsHeldIn16Bits) {
    struct {
        const char* value;
        int group;
    } rows[] = {{nullptr, 2}, {"7", 7}, {"x", 2}, {"65539", 3}, {"-1", -1}};
    for (const auto& row : rows) {
        ParamList.Clear();
        if (row.value) ParamList.AddParam("DEFTAXG", row.value);
        TTempDir dir;
        TRelayConfig config(dir.File("receiptrelay"));
        TRelayService rr(config);
        EXPECT_EQ(rr.DefTaxGroup(), row.group) << (row.value ? row.value : "none");
    }
    ParamList.Clear();
}

// The database connection cut while it runs idle: the run ends with the
// database message and gives the sets back; the document added meanwhile
// reaches no ECR. A start from the menu afterwards prints it once.
TEST_F(ActiveRelayLifecycle, ALostDatabaseConnectionStopsTheRunAndAStartAgainPrintsOnce) {
    sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
    Config(false, {kCommanding}).Record.AutoPrint = 1;
    TRecordedRelay& rr = Create();
    ASSERT_TRUE(WaitRunning());
    const std::size_t receivedBefore = sim.Received(kFiscal).size();
    CutAttachment(rr.Database());
    const int later = AddDocument(kCommanding, 6, {{16, "0.80", "2"}});
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(rr.Stops, std::vector<int>{1});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Ansi("Няма връзка с база данни:\r\n") + rr.ConnectString()});
    EXPECT_TRUE(WaitFor([&] { return Holder(SET_PRINT, kFiscal) == 0 && Holder(SET_ORDER, kFiscal) == 0; }));
    EXPECT_EQ(FiscPrinted(later), 0);
    EXPECT_EQ(sim.Received(kFiscal).size(), receivedBefore);

    rr.Start(false, false);
    ASSERT_TRUE(WaitRunning());
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(later) == 1; }, 20000));
    EXPECT_EQ(FiscalDocument(later).size(), 1u);
}

} // namespace
