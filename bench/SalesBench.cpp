// The sales posting service against the real server, in a database of its
// own with forced writes on (BenchDatabase.h):
//   PostingAgainstPlainInserts/log:1 (and log:0 with the switch NOLOG)
//       a test peer in place of the ECR server sends the forwarded messages
//       of a receipt of 20 sale lines and its close with one payment, all at
//       once, and the service stages, logs and posts them; against the same
//       rows (Log, TrnLines, each record's StagedRecords row, DocH, DocL, the
//       Kasi mark) written by prepared inserts with the same commits (a
//       record's Log row with its staging). One receipt each way per iteration,
//       timed apart, so both meet the same load: receipts per second and
//       the ratio (the goal: 0.8 or more, with and without log rows).
//   ItemAnswerOnTheLine/gap_ms:0 and gap_ms:100
//       100,000 items and 100,000 barcodes; item requests by code and by
//       barcode in turn (MEROVO_BENCH_ITEM_REQUESTS, 2,000 by default), from
//       a register on a pseudo-terminal through the ECR server engine (on
//       a thread of its own, as it is a process of its own in the field) to
//       the service and back: from the request's last byte on the line to the
//       answer's first (the goal: p99 under 10 ms). gap_ms:0 asks again as
//       soon as the line allows, so the staging of the line before (its
//       commits) still runs when the next request comes; gap_ms:100 leaves
//       100 ms between an answer and the next request, faster than any
//       cashier scans. The answer's time is also given in its three parts:
//       forward_* (request on the line to its receipt by the service),
//       service_* (receipt to the answer sent) and back_* (answer sent to
//       its first byte on the line).
//   EndToEndOnTheLine/client:0 and client:1
//       receipts of 20 lines through the simulated register with wire time
//       at 38400 baud, the server engine and the service (client:1), beside
//       the same records with a client that only takes the set (client:0):
//       the line's own pace.
//   CatchUpAfterAnOutage
//       100,000 kept records (MEROVO_BENCH_KEPT) in the server engine's
//       journal, handed over to the service when it takes set 1 and posted,
//       the service reading as salesposter does, against the same receipts
//       by plain inserts, each receipt's inserts timed apart right after the
//       service posted it (so both meet the same load): records per second
//       and the ratio (the goal: 0.8 or more), and the share of the
//       service's time spent in its own work. Two other registers sell one
//       line at a time meanwhile: their take answers and their sales'
//       confirmation after the sale (the goal: within a second), also
//       without the part of it this benchmark's own plain inserts took on
//       the service's thread (others_*_less_plain), and the connections the
//       server cut (the goal: none; a cut ends the run).
//   StartOnAFullJournal
//       the engine's start on a journal of 100,000 kept records (under 2 s).
//   AckWhileTheJournalRewrites/full:0 and full:1
//       a record's forced write to the journal, which its ACK waits for, on
//       an empty journal and on one of 100,000 kept records that rewrites
//       itself meanwhile (the goal: p99 no more than twice the empty one's).
// Run it from a Release build: build-bench/bench/sales_bench.
#include "bench/BenchDatabase.h"
#include "bench/StampingRegister.h"
#include "common/PrmProc.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "salesposter/SalesposterCore.h"
#include "tillserver/ServerEngine.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <netinet/in.h>
#include <stdexcept>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kLines = 20;

TIBDatabase g_db; // the benchmark's database, made in main

// Another attachment to it.
void Attach(TIBDatabase& db) {
    db.DatabaseName = g_db.DatabaseName;
    db.Params = g_db.Params;
    db.Params.Remove("page_size");
    db.Open();
}

void Exec(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetParamCheck(false);
    q.SetSQL(sql);
    q.ExecQuery();
    tr.Commit();
}

// Runs the event loop until done() holds after an event, or the bound.
bool RunUntil(const std::function<bool()>& done, int ms = 60000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer tick, deadline;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(1);
    deadline.setSingleShot(true);
    deadline.start(ms);
    loop.exec();
    return done();
}

std::string Frame(int cop, const std::string& buff) {
    std::string msg;
    (void)PackMsg(msg, SET_SALES, static_cast<std::uint8_t>(cop), 1, 0, {}, buff);
    return FrameOf(msg);
}

// The server's end of one connection: listens on 127.0.0.1, takes the
// service's connection and writes whole frames to it.
class TServerEnd {
public:
    TServerEnd() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
    }
    ~TServerEnd() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listen_);
    }
    std::uint16_t Port() const { return port_; }
    bool Accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    bool Send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int listen_ = -1, conn_ = -1;
    std::uint16_t port_ = 0;
};

// The ECR server engine on a thread of its own with its own event loop, as
// it runs in a process of its own in the field: the service's database work
// on the main thread (the Log row it writes once an answer is out, the
// staging of the line before) then holds up neither the server's reading of
// the service's answer nor the answer's way to the line.
class TServerThread {
public:
    explicit TServerThread(const std::string& portName, std::string journal = BenchFile("-sales.jnl")) {
        std::promise<std::uint16_t> started;
        std::future<std::uint16_t> port = started.get_future();
        thread_.reset(QThread::create([this, portName, journal, &started] {
            TSrvSettingsRecord record = DefaultSrvSettings();
            TServerEngine engine;
            // The kept records and counters on disk, as in the field.
            engine.SetKeep(journal);
            QEventLoop loop;
            try {
                engine.Start(portName, 38400, 0, 1, record);
            } catch (...) {
                started.set_exception(std::current_exception());
                return;
            }
            loop_ = &loop;
            started.set_value(engine.TcpPort());
            loop.exec();
            engine.Stop();
            std::remove(journal.c_str());
        }));
        thread_->start();
        try {
            tcpPort_ = port.get();
        } catch (...) {
            thread_->wait();
            throw;
        }
    }
    ~TServerThread() { Stop(); }
    std::uint16_t TcpPort() const { return tcpPort_; }
    void Stop() {
        if (!thread_) return;
        QMetaObject::invokeMethod(loop_, [loop = loop_] { loop->quit(); }, Qt::QueuedConnection);
        thread_->wait();
        thread_.reset();
    }

private:
    std::unique_ptr<QThread> thread_;
    QEventLoop* loop_ = nullptr; // the server thread's, once started
    std::uint16_t tcpPort_ = 0;
};

// --- Posting throughput ------------------------------------------------------------

// The forwarded messages of receipt n: 20 sale lines, then its close.
std::string ReceiptFrames(int n) {
    std::string frames;
    int block = 0;
    for (int line = 1; line <= kLines; ++line)
        frames += Frame(COP_SALE, "100001;" + std::to_string(block++ % 10) + ";" + std::to_string(1000 + line) +
                                      ";1.50;2;" + std::to_string(line) + ";" + std::to_string(n) + ";");
    std::string close = "100001;" + std::to_string(block % 10) + ";0;1;;" + std::to_string(n) + ";1;60.00;60.00;";
    for (int k = 10; k <= 16; ++k)
        close += "0;";
    close += "60.00;" + std::to_string(kLines + 1) + ";" + std::to_string(n) + ";";
    return frames + Frame(COP_CLOSE, close);
}

// The same rows with the same commits, written by prepared inserts.
class TPlainPosting {
public:
    explicit TPlainPosting(TIBDatabase& db)
        : doc_(db, kTpbReadCommitted), kasi_(db, kTpbReadCommitted), insLog_(doc_), insTrn_(doc_),
          insStaged_(doc_), insDocH_(doc_), insDocL_(doc_), delTrn_(doc_), updKasi_(kasi_) {
        doc_.StartTransaction();
        insStaged_.SetSQL("UPDATE OR INSERT INTO StagedRecords (Ecr, DocSrvID, DocLine, Buff, Staged) "
                          "VALUES (2, :DocSrvID, :DocLine, :Buff, CURRENT_TIMESTAMP) MATCHING (Ecr, DocSrvID, DocLine)");
        insLog_.SetSQL("INSERT INTO Log(Ecr,ID,BlockNo,St,Cop,Errc,Buff,DocLine,DocSrvID) "
                       "VALUES(:Ecr,:ID,:BlockNo,:St,:Cop,:Errc,:BUF,:DocLine,:DocSrvID)");
        insTrn_.SetSQL("INSERT INTO TrnLines(DocSrvID,DocLine,ECR,Plu,Cena,Qty,Total,TrnCode,NadbOtst,TrnVAT) "
                       "VALUES(:DocSrvID,:DocLine,:ECR,:Plu,:Cena,:Qty,:Total,128,0,2)");
        insDocH_.SetSQL("INSERT INTO DocH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,"
                        "Total0,Total1,Total2,Total3,FiscPrinted,Nadbavki,Obrab) "
                        "VALUES(GEN_ID(DOC_ID_GEN,1),:DocSrvId,2,100002,1,CURRENT_TIMESTAMP,1,:Bon,:Total0,0,0,0,0,0,0) "
                        "RETURNING DocUniqID");
        insDocL_.SetSQL("INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,NadbOtst,DoclVAT) "
                        "VALUES(:Id,:Plu,:Cena,:Qty,:Total,128,0,2)");
        delTrn_.SetSQL("DELETE FROM TrnLines WHERE Ecr = 2 AND DocSrvId = :DocSrvId");
        updKasi_.SetSQL("UPDATE Kasi SET ObrabNulirane = 1, NulDocUniqID = gen_id(DOC_ID_GEN,0) "
                        "WHERE (LogNo = 2 AND (ObrabNulirane <> 1 or ObrabNulirane is null))");
    }

    void Receipt(int n, bool logRows) {
        const Currency price = *Currency::Parse("1.50"), qty = *Currency::Parse("2"), total = *Currency::Parse("3.00");
        for (int line = 1; line <= kLines + 1; ++line) {
            if (logRows) {
                insLog_.ParamByName("Ecr").SetInteger(2);
                insLog_.ParamByName("ID").SetInteger(100002);
                insLog_.ParamByName("BlockNo").SetInteger(line % 10);
                insLog_.ParamByName("St").SetInteger(1);
                insLog_.ParamByName("Cop").SetInteger(line > kLines ? COP_CLOSE : COP_SALE);
                insLog_.ParamByName("Errc").SetInteger(0);
                insLog_.ParamByName("BUF").SetString(std::to_string(1000 + line) + ";1.5;2;");
                insLog_.ParamByName("DocLine").SetInteger(line);
                insLog_.ParamByName("DocSrvID").SetInteger(n);
                insLog_.ExecQuery();
            }
            insStaged_.ParamByName("DocSrvID").SetInteger(n);
            insStaged_.ParamByName("DocLine").SetInteger(line);
            insStaged_.ParamByName("Buff").SetString("100002;" + std::to_string(line % 10) + ";" +
                                                     std::to_string(1000 + line) + ";1.50;2;" + std::to_string(line) +
                                                     ";" + std::to_string(n) + ";");
            insStaged_.ExecQuery();
            if (line > kLines) break;
            insTrn_.ParamByName("DocSrvID").SetInteger(n);
            insTrn_.ParamByName("DocLine").SetInteger(line);
            insTrn_.ParamByName("ECR").SetInteger(2);
            insTrn_.ParamByName("Plu").SetInt64(1000 + line);
            insTrn_.ParamByName("Cena").SetCurrency(price);
            insTrn_.ParamByName("Qty").SetCurrency(qty);
            insTrn_.ParamByName("Total").SetCurrency(total);
            insTrn_.ExecQuery();
            doc_.CommitRetaining();
        }
        insDocH_.ParamByName("DocSrvId").SetInteger(n);
        insDocH_.ParamByName("Bon").SetInteger(n);
        insDocH_.ParamByName("Total0").SetCurrency(total * kLines);
        insDocH_.ExecQuery();
        const std::int64_t id = insDocH_.Fields(0).AsInt64();
        insDocH_.Close();
        for (int line = 1; line <= kLines; ++line) {
            insDocL_.ParamByName("Id").SetInt64(id);
            insDocL_.ParamByName("Plu").SetInt64(1000 + line);
            insDocL_.ParamByName("Cena").SetCurrency(price);
            insDocL_.ParamByName("Qty").SetCurrency(qty);
            insDocL_.ParamByName("Total").SetCurrency(total);
            insDocL_.ExecQuery();
        }
        delTrn_.ParamByName("DocSrvId").SetInteger(n);
        delTrn_.ExecQuery();
        doc_.CommitRetaining();
        kasi_.StartTransaction();
        updKasi_.ExecQuery();
        kasi_.Commit();
    }

private:
    TIBTransaction doc_, kasi_;
    TIBSQL insLog_, insTrn_, insStaged_, insDocH_, insDocL_, delTrn_, updKasi_;
};

void SeedEcrsAndItems(TIBDatabase& db, int items) {
    Exec(db, "EXECUTE BLOCK AS DECLARE E INTEGER = 1; BEGIN WHILE (E <= 4) DO BEGIN "
             "UPDATE OR INSERT INTO Kasi (LogNo, ID, Model, DecPoint) VALUES (:E, 100000 + :E, 1, 2) MATCHING (LogNo); "
             "E = E + 1; END END");
    Exec(db, "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(items) +
                 ") DO BEGIN "
                 "UPDATE OR INSERT INTO Nomen (PluCod, Ime, Cena, Stn, Grp, VAT, ArtGrupa, CialoQty, Enabled) "
                 "VALUES (:I, 'Item ' || :I, 1.50, 1, 1, 2, 'N', 'N', 'Y') MATCHING (PluCod); "
                 "UPDATE OR INSERT INTO NomenBarCodes (Plu, BarNo, BarCode) "
                 "VALUES (:I, 1, '38' || LPAD(CAST(:I AS VARCHAR(11)), 11, '0')) MATCHING (Plu, BarNo); "
                 "I = I + 1; END END");
}

void PostingAgainstPlainInserts(benchmark::State& state) {
    const bool logRows = state.range(0) != 0;
    TIBDatabase db, plainDb;
    Attach(db);
    Attach(plainDb);
    SeedEcrsAndItems(db, 2000);
    SetDatabaseLog(true);
    TSalesposterCore core(db);
    TParamList params;
    if (!logRows) params.AddParam("NOLOG", "");
    core.DatabaseReady(params);
    core.InitEcrs();

    TServerEnd server;
    TSockClient client;
    int closes = 0;
    core.SetSender([&](const std::string& msg) { client.SendData(msg); });
    client.OnDrained = [&] { core.EndWork(); }; // as the service's own socket does
    client.OnDataIn = [&](const std::string& data) {
        core.IPClientDataIn(data);
        if (data.size() > 1 && static_cast<std::uint8_t>(data[1]) == COP_CLOSE) ++closes;
    };
    client.SetEnabled(true);
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = server.Port();
    client.Connect();
    if (!server.Accept() || !RunUntil([&] { return client.Connected(); })) {
        state.SkipWithError("no connection");
        return;
    }
    TPlainPosting plain(plainDb);

    std::chrono::duration<double> serviceTime{0}, plainTime{0};
    int n = 0;
    // Document numbers of this run's own: a record of an earlier run on the
    // same database would be skipped as staged already.
    static int runs = 0;
    const int base = 1000000 * ++runs;
    for (auto _ : state) {
        ++n;
        const auto t0 = TClock::now();
        if (!server.Send(ReceiptFrames(base + n)) || !RunUntil([&] { return closes == n; })) {
            state.SkipWithError("a receipt was not posted");
            return;
        }
        const auto t1 = TClock::now();
        plain.Receipt(base + n, logRows);
        const auto t2 = TClock::now();
        serviceTime += t1 - t0;
        plainTime += t2 - t1;
    }
    const double receipts = static_cast<double>(state.iterations());
    state.counters["service_receipts_per_s"] = receipts / serviceTime.count();
    state.counters["plain_receipts_per_s"] = receipts / plainTime.count();
    state.counters["ratio"] = plainTime.count() / serviceTime.count();
    client.Disconnect();
}

// --- Item answers on the line ----------------------------------------------------------

int RequestCount() {
    const char* env = std::getenv("MEROVO_BENCH_ITEM_REQUESTS");
    const int n = env ? std::atoi(env) : 2000;
    return n > 0 ? n : 2000;
}

void ItemAnswerOnTheLine(benchmark::State& state) {
    const int requests = RequestCount();
    TIBDatabase db;
    Attach(db);
    SeedEcrsAndItems(db, 100000);
    SetDatabaseLog(true);
    for (auto _ : state) {
        // Item codes and barcodes in turn, spread over the whole table.
        auto body = [](int i) {
            const int item = 1 + static_cast<int>((static_cast<std::uint64_t>(i) * 48271u) % 100000u);
            if (i % 2 == 0) return ItemRequest("1", std::to_string(item), "0", "1");
            std::string digits = std::to_string(item);
            return ItemRequest("7", "38" + std::string(11 - digits.size(), '0') + digits, "0", "1");
        };
        TStampingRegister reg(requests, 1100, body, static_cast<int>(state.range(0)));
        TServerThread server(reg.PortName());

        TSalesposterCore core(db);
        core.DatabaseReady(TParamList());
        core.InitEcrs();
        TSockClient client;
        int results = 0, refused = 0, forwarded = 0, sent = 0;
        std::vector<TClock::time_point> received(static_cast<std::size_t>(requests)),
            answered(static_cast<std::size_t>(requests));
        core.SetSender([&](const std::string& msg) {
            TServerMsg m;
            if (UnpackMsg(msg, m) && m.Cop == COP_ANSWER && sent < requests)
                answered[static_cast<std::size_t>(sent++)] = TClock::now();
            client.SendData(msg);
        });
        client.OnDrained = [&] { core.EndWork(); }; // as the service's own socket does
        client.OnConnect = [&] {
            std::string take;
            (void)PackMsg(take, SET_SALES, COP_REQ, TStampingRegister::kEcr, 0, {}, {});
            client.SendData(take);
        };
        client.OnDataIn = [&](const std::string& data) {
            TServerMsg m;
            const bool known = UnpackMsg(data, m);
            if (known && (m.Cop == COP_PLU_REQ || m.Cop == COP_BAR_REQ) && forwarded < requests)
                received[static_cast<std::size_t>(forwarded++)] = TClock::now();
            core.IPClientDataIn(data);
            if (!known) return;
            if (m.Cop == COP_ANSWER) ++results;
            if (m.Cop == COP_NOANSWER) ++refused;
        };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.TcpPort();
        client.Connect();
        const auto start = TClock::now();
        const bool done = RunUntil([&] { return results + refused >= requests; }, 30 * 60 * 1000);
        const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
        server.Stop();
        reg.Stop();
        if (!done || refused > 0) {
            state.SkipWithError("a request was not answered");
            return;
        }
        // A request the server stopped waiting for counts as an endless answer.
        std::vector<double> ms;
        for (int i = 0; i < requests; ++i)
            ms.push_back(reg.AnswerSeen(i) == TClock::time_point::max()
                             ? 1e9
                             : std::chrono::duration<double, std::milli>(reg.AnswerSeen(i) - reg.RequestSent(i))
                                   .count());
        state.SetIterationTime(seconds);
        state.counters["requests"] = requests;
        state.counters["answer_median_ms"] = Percentile(ms, 0.5);
        state.counters["answer_p99_ms"] = Percentile(ms, 0.99);
        state.counters["answer_max_ms"] = Percentile(ms, 1.0);
        std::vector<double> forward, service, back;
        for (int i = 0; i < requests; ++i) {
            const auto k = static_cast<std::size_t>(i);
            auto span = [](TClock::time_point a, TClock::time_point b) {
                return std::chrono::duration<double, std::milli>(b - a).count();
            };
            forward.push_back(span(reg.RequestSent(i), received[k]));
            service.push_back(span(received[k], answered[k]));
            back.push_back(reg.AnswerSeen(i) == TClock::time_point::max() ? 1e9
                                                                          : span(answered[k], reg.AnswerSeen(i)));
        }
        for (auto [name, part] : {std::pair{"forward", &forward}, std::pair{"service", &service},
                                  std::pair{"back", &back}}) {
            state.counters[std::string(name) + "_median_ms"] = Percentile(*part, 0.5);
            state.counters[std::string(name) + "_p99_ms"] = Percentile(*part, 0.99);
        }
        state.counters["unanswered"] = reg.Unanswered();
    }
}

// --- After an outage ---------------------------------------------------------------------

int KeptCount() {
    const char* env = std::getenv("MEROVO_BENCH_KEPT");
    const int n = env ? std::atoi(env) : static_cast<int>(TSalesKeep::kDefaultBound);
    return n > 0 ? n : static_cast<int>(TSalesKeep::kDefaultBound);
}

// A journal at `path` of the forwarded records of `receipts` receipts from
// document `base` + 1 on, kept while nobody held set 1 of ECR 1, with
// `again` more copies of its lines (the same records kept once more: spent
// lines). Written on a memory file system where there is one (each record
// is forced to disk) and copied to `path`.
void WriteKeptJournal(const std::string& path, int base, int receipts, int again = 0) {
    const std::string fast = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/sales-bench-" + std::to_string(getpid()) + "-kept.jnl" : path;
    std::remove(fast.c_str());
    {
        TSalesKeep keep;
        keep.Open(fast);
        auto keepFrames = [&](int n) {
            std::string frames = ReceiptFrames(n);
            for (std::size_t at = 0; at < frames.size();) {
                const std::size_t size = static_cast<unsigned char>(frames[at]);
                TSalesKeep::TRecord r;
                r.Ecr = 1;
                r.Msg = frames.substr(at + 1, size);
                TServerMsg m;
                (void)UnpackMsg(r.Msg, m);
                const TRecordNumbers numbers = RecordNumbersOf(m.Buff).value_or(TRecordNumbers{});
                r.DocSrvID = numbers.DocSrvID;
                r.DocLine = numbers.DocLine;
                keep.Keep(r, true);
                at += size + 1;
            }
        };
        for (int n = 1; n <= receipts; ++n)
            keepFrames(base + n);
    }
    std::stringstream text;
    text << std::ifstream(fast, std::ios::binary).rdbuf();
    std::remove(fast.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int k = 0; k <= again; ++k)
        out << text.str();
}

// The first column of the query's first row; 0 when it has no row.
std::int64_t ValueOf(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const std::int64_t value = q.Eof() ? 0 : q.Fields(0).AsInt64();
    q.Close();
    tr.Commit();
    return value;
}

// The documents of ECR 1 with the server numbers base + 1 .. base + receipts.
int PostedDocuments(TIBDatabase& db, int base, int receipts) {
    return static_cast<int>(ValueOf(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = 1 AND DocSrvId > " + std::to_string(base) +
                                            " AND DocSrvId <= " + std::to_string(base + receipts)));
}

// The record reads of this attachment so far (by index and in sequence),
// and how far the database's oldest snapshot lags behind its next
// transaction: the record versions newer than it cannot be collected.
struct TReadStats {
    std::int64_t Reads = 0;
    std::int64_t SnapshotLag = 0;
};
TReadStats ReadStats(TIBDatabase& db) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT r.MON$RECORD_IDX_READS + r.MON$RECORD_SEQ_READS, "
             "d.MON$NEXT_TRANSACTION - d.MON$OLDEST_SNAPSHOT "
             "FROM MON$ATTACHMENTS a JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = a.MON$STAT_ID "
             "CROSS JOIN MON$DATABASE d WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.ExecQuery();
    TReadStats stats{q.Fields(0).AsInt64(), q.Fields(1).AsInt64()};
    q.Close();
    tr.Commit();
    return stats;
}

// The attachment whose active transaction holds the database's oldest
// snapshot back (its MON$ATTACHMENT_ID), 0 when none is active.
std::int64_t OldestSnapshotHolder(TIBDatabase& db) {
    return ValueOf(db, "SELECT FIRST 1 MON$ATTACHMENT_ID FROM MON$TRANSACTIONS "
                       "ORDER BY MON$OLDEST_ACTIVE, MON$TRANSACTION_ID");
}

std::int64_t AttachmentId(TIBDatabase& db) { return ValueOf(db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"); }

// The catch-up after a long outage: 100,000 kept records (MEROVO_BENCH_KEPT)
// handed over by the server engine to the service that takes set 1 and
// posted, against the same receipts written by plain inserts, while two
// other registers sell. The service reads as salesposter does: through
// TSockClient, 4 KiB a read event, each message handled (and its COP_STAGED
// sent) before the next read.
void CatchUpAfterAnOutage(benchmark::State& state) {
    const int receipts = KeptCount() / (kLines + 1);
    TIBDatabase db, plainDb;
    Attach(db);
    Attach(plainDb);
    SeedEcrsAndItems(db, 2000);
    SetDatabaseLog(true);
    static int runs = 0;
    // The registers that sell while ECR 1's backlog is handed over (ECR 2's
    // rows are the plain inserts').
    constexpr int kSellers[] = {3, 4};
    for (auto _ : state) {
        const int base = 50000000 + 1000000 * ++runs;
        const std::string journal = BenchFile("-catchup.jnl");
        WriteKeptJournal(journal, base, receipts);
        TEcrSimulator sim;
        sim.AddEcr(1);
        for (int ecr : kSellers)
            sim.AddEcr(ecr);
        sim.Start();
        TServerThread server(sim.PortName(), journal);

        TSalesposterCore core(db);
        core.DatabaseReady(TParamList());
        core.InitEcrs();
        TSockClient client;
        int closes = 0, disconnects = 0;
        TClock::time_point connected;
        std::vector<double> takeMs; // the other registers' take answers after the connect
        core.SetSender([&](const std::string& msg) { client.SendData(msg); });
        client.OnDrained = [&] { core.EndWork(); }; // as the service's own socket does
        client.OnConnect = [&] {
            connected = TClock::now();
            for (int ecr : {1, kSellers[0], kSellers[1]}) {
                std::string take;
                (void)PackMsg(take, SET_SALES, COP_REQ, static_cast<std::uint8_t>(ecr), 0, {}, {});
                client.SendData(take);
            }
        };
        // A cut connection is counted and ends the run: nothing takes the
        // set again here, so it would wait for ever.
        client.OnDisconnect = [&] { ++disconnects; };
        // After each receipt the service posted, the same receipt by plain
        // inserts, timed apart: both meet the same load over the whole run.
        TPlainPosting plain(plainDb);
        std::chrono::duration<double> plainTime{0}, busy{0};
        // Each side's time by the receipt it ended with: whether a receipt
        // costs more the more were posted before it.
        std::vector<double> serviceAt, plainAt;
        // One sale at a time of the other registers, by turns: from the
        // register's sale to the service's COP_STAGED of it.
        int seller = 0;
        std::optional<TClock::time_point> soldAt;
        std::vector<double> othersMs;
        // Of each sale's wait, the part this benchmark's own plain inserts
        // took on the service's thread: no such inserts run in a shop.
        std::chrono::duration<double> plainAtSale{0};
        std::vector<double> othersPlainMs;
        TClock::time_point t0;
        client.OnDataIn = [&](const std::string& data) {
            TServerMsg m;
            if (!UnpackMsg(data, m)) return;
            const auto b0 = TClock::now();
            core.IPClientDataIn(data);
            const auto b1 = TClock::now();
            busy += b1 - b0;
            if (m.Ecr != 1) {
                if (m.Cop == COP_REQ) takeMs.push_back(std::chrono::duration<double, std::milli>(b1 - connected).count());
                if (m.Cop == COP_SALE && soldAt) {
                    othersMs.push_back(std::chrono::duration<double, std::milli>(b1 - *soldAt).count());
                    othersPlainMs.push_back(std::chrono::duration<double, std::milli>(plainTime - plainAtSale).count());
                    soldAt.reset();
                }
                return;
            }
            if (m.Cop != COP_CLOSE) return;
            plain.Receipt(base + ++closes, true);
            // The service's time so far leaves out the inserts before this receipt's.
            serviceAt.push_back(std::chrono::duration<double>(b1 - t0).count() - plainTime.count());
            plainTime += TClock::now() - b1;
            plainAt.push_back(plainTime.count());
        };
        QTimer selling;
        QObject::connect(&selling, &QTimer::timeout, [&] {
            if (soldAt || takeMs.size() < std::size(kSellers)) return;
            const int ecr = kSellers[seller++ % std::size(kSellers)];
            sim.QueueRequest(ecr, SaleLine("0", std::to_string(1001 + seller % 20), "1.50", "1"));
            soldAt = TClock::now();
            plainAtSale = plainTime;
        });
        selling.start(250);
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.TcpPort();
        const TReadStats before = ReadStats(db);
        t0 = TClock::now();
        client.Connect();
        const bool done = RunUntil([&] { return closes == receipts || disconnects > 0; }, 3 * 60 * 60 * 1000);
        const auto t1 = TClock::now();
        selling.stop();
        if (disconnects == 0) client.Disconnect();
        server.Stop();
        sim.Stop();
        state.counters["disconnects"] = disconnects;
        if (!done || disconnects > 0) {
            state.SkipWithError(disconnects > 0 ? "the server cut the service's connection"
                                                : "the kept receipts did not all come through");
            return;
        }
        const TReadStats after = ReadStats(db);
        if (PostedDocuments(db, base, receipts) != receipts) {
            state.SkipWithError("a kept receipt is not posted once");
            return;
        }
        const double service = std::chrono::duration<double>(t1 - t0).count() - plainTime.count();
        const double inserts = plainTime.count();
        state.SetIterationTime(service);
        state.counters["records"] = receipts * (kLines + 1);
        state.counters["service_records_per_s"] = receipts * (kLines + 1) / service;
        state.counters["plain_records_per_s"] = receipts * (kLines + 1) / inserts;
        state.counters["ratio"] = inserts / service;
        // The share of the service's time in its own work: the rest it
        // waited for the server to hand records over.
        state.counters["service_busy_share"] = busy.count() / service;
        // Milliseconds a record in the first and in the last tenth of the receipts.
        const std::size_t tenth = std::max<std::size_t>(serviceAt.size() / 10, 1);
        auto perRecord = [&](const std::vector<double>& at, std::size_t from, std::size_t to) {
            return 1000 * (at[to - 1] - (from == 0 ? 0 : at[from - 1])) / static_cast<double>((to - from) * (kLines + 1));
        };
        state.counters["service_ms_first_tenth"] = perRecord(serviceAt, 0, tenth);
        state.counters["service_ms_last_tenth"] = perRecord(serviceAt, serviceAt.size() - tenth, serviceAt.size());
        state.counters["plain_ms_first_tenth"] = perRecord(plainAt, 0, tenth);
        state.counters["plain_ms_last_tenth"] = perRecord(plainAt, plainAt.size() - tenth, plainAt.size());
        state.counters["service_reads_per_record"] =
            static_cast<double>(after.Reads - before.Reads) / (receipts * (kLines + 1));
        // The other registers meanwhile: their take answers and their sales.
        state.counters["others_take_max_ms"] = takeMs.empty() ? 1e9 : Percentile(takeMs, 1.0);
        state.counters["others_sales"] = static_cast<double>(othersMs.size());
        state.counters["others_confirmed_median_ms"] = othersMs.empty() ? 1e9 : Percentile(othersMs, 0.5);
        state.counters["others_confirmed_p99_ms"] = othersMs.empty() ? 1e9 : Percentile(othersMs, 0.99);
        state.counters["others_confirmed_max_ms"] = othersMs.empty() ? 1e9 : Percentile(othersMs, 1.0);
        state.counters["others_over_1s"] = static_cast<double>(
            std::count_if(othersMs.begin(), othersMs.end(), [](double ms) { return ms > 1000; }));
        state.counters["others_plain_inserts_max_ms"] = othersPlainMs.empty() ? 0 : Percentile(othersPlainMs, 1.0);
        std::vector<double> othersLessPlain;
        for (std::size_t k = 0; k < othersMs.size(); ++k)
            othersLessPlain.push_back(othersMs[k] - othersPlainMs[k]);
        state.counters["others_confirmed_less_plain_max_ms"] = othersLessPlain.empty() ? 1e9 : Percentile(othersLessPlain, 1.0);
        state.counters["others_over_1s_less_plain"] = static_cast<double>(
            std::count_if(othersLessPlain.begin(), othersLessPlain.end(), [](double ms) { return ms > 1000; }));
        state.counters["snapshot_lag_at_end"] = static_cast<double>(after.SnapshotLag);
        // 1: the service's attachment holds the oldest snapshot, 2: the plain
        // inserts', 3: the benchmark's own, 0: another.
        const std::int64_t holder = OldestSnapshotHolder(db);
        state.counters["oldest_snapshot_holder"] = holder == AttachmentId(db)        ? 1
                                                   : holder == AttachmentId(plainDb) ? 2
                                                   : holder == AttachmentId(g_db)    ? 3
                                                                                     : 0;
    }
}

// The server engine's start on a journal of 100,000 kept records.
void StartOnAFullJournal(benchmark::State& state) {
    const std::string journal = BenchFile("-start.jnl");
    WriteKeptJournal(journal, 70000000, KeptCount() / (kLines + 1));
    TEcrSimulator sim;
    sim.AddEcr(1);
    sim.Start();
    for (auto _ : state) {
        TSrvSettingsRecord record = DefaultSrvSettings();
        TServerEngine engine;
        engine.SetKeep(journal);
        const auto t0 = TClock::now();
        engine.Start(sim.PortName(), 38400, 0, 1, record);
        state.SetIterationTime(std::chrono::duration<double>(TClock::now() - t0).count());
        engine.Stop();
    }
    sim.Stop();
    std::remove(journal.c_str());
}

// A register's ACK waits for its record's forced write to the journal: the
// time of a record kept (and staged after it) on an empty journal, and on
// one of 100,000 kept records whose spent lines make it rewrite itself
// meanwhile.
void AckWhileTheJournalRewrites(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    const std::string journal = BenchFile("-ack.jnl");
    const int receipts = KeptCount() / (kLines + 1);
    std::remove(journal.c_str());
    if (full) WriteKeptJournal(journal, 80000000, receipts, 4);
    for (auto _ : state) {
        state.counters["journal_mb"] = static_cast<double>(std::ifstream(journal, std::ios::ate | std::ios::binary).tellg()) / 1e6;
        TSalesKeep keep;
        keep.Open(journal);
        state.counters["kept"] = static_cast<double>(keep.Count());
        std::vector<double> ms;
        int rewritingSeen = 0;
        for (int k = 1; k <= 300; ++k) {
            TSalesKeep::TRecord r;
            r.Ecr = 2;
            r.DocSrvID = 90000000;
            r.DocLine = k;
            (void)PackMsg(r.Msg, SET_SALES, COP_SALE, 2, 0, {}, "100002;1;1001;1.50;2;" + std::to_string(k) + ";90000000;");
            const auto t0 = TClock::now();
            keep.Keep(r, true);
            ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
            if (keep.Rewriting()) ++rewritingSeen;
            keep.Staged(r.Ecr, r.DocSrvID, r.DocLine);
        }
        state.counters["ack_median_ms"] = Percentile(ms, 0.5);
        state.counters["ack_p99_ms"] = Percentile(ms, 0.99);
        state.counters["ack_max_ms"] = Percentile(ms, 1.0);
        state.counters["acks_during_rewrite"] = rewritingSeen;
    }
    std::remove(journal.c_str());
}

// --- End to end through the line ---------------------------------------------------------

void EndToEndOnTheLine(benchmark::State& state) {
    const bool service = state.range(0) != 0;
    constexpr int kReceipts = 5;
    TIBDatabase db;
    Attach(db);
    SeedEcrsAndItems(db, 2000);
    SetDatabaseLog(true);
    for (auto _ : state) {
        Exec(db, "DELETE FROM DocH");
        TEcrSimulator sim;
        sim.AddEcr(1);
        sim.SetLine(38400, true);
        sim.Start();
        TServerThread server(sim.PortName());

        TSalesposterCore core(db);
        core.DatabaseReady(TParamList());
        core.InitEcrs();
        TSockClient client;
        int closes = 0;
        bool taken = false;
        core.SetSender([&](const std::string& msg) { client.SendData(msg); });
        client.OnDrained = [&] { core.EndWork(); }; // as the service's own socket does
        client.OnConnect = [&] {
            std::string take;
            (void)PackMsg(take, SET_SALES, COP_REQ, 1, 0, {}, {});
            client.SendData(take);
        };
        client.OnDataIn = [&](const std::string& data) {
            if (service) core.IPClientDataIn(data);
            TServerMsg m;
            if (!UnpackMsg(data, m)) return;
            if (m.Cop == COP_REQ) taken = true;
            if (m.Cop == COP_CLOSE) ++closes;
        };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.TcpPort();
        client.Connect();
        if (!RunUntil([&] { return taken; })) {
            state.SkipWithError("set not taken");
            return;
        }
        const auto start = TClock::now();
        for (int r = 0; r < kReceipts; ++r) {
            for (int line = 1; line <= kLines; ++line)
                sim.QueueRequest(1, SaleLine("0", std::to_string(1000 + line), "1.50", "2"));
            sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "60.00", .Amounts = {"60.00"}, .Paid = "60.00"}));
        }
        const bool done = RunUntil([&] { return closes == kReceipts; }, 10 * 60 * 1000);
        const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
        server.Stop();
        sim.Stop();
        if (!done) {
            state.SkipWithError("the receipts did not all come through");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["receipts_per_s"] = kReceipts / seconds;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CreateBenchDatabase(g_db)) return 1;

    // Wall time: the server's disk writes are the cost, not this process's CPU.
    benchmark::RegisterBenchmark("PostingAgainstPlainInserts", PostingAgainstPlainInserts)
        ->ArgName("log")
        ->Arg(1)
        ->Arg(0)
        ->MinTime(5.0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ItemAnswerOnTheLine", ItemAnswerOnTheLine)
        ->ArgName("gap_ms")
        ->Arg(0)
        ->Arg(100)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("CatchUpAfterAnOutage", CatchUpAfterAnOutage)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("StartOnAFullJournal", StartOnAFullJournal)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AckWhileTheJournalRewrites", AckWhileTheJournalRewrites)
        ->ArgName("full")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EndToEndOnTheLine", EndToEndOnTheLine)
        ->ArgName("client")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
