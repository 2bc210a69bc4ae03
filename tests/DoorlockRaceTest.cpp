// New cards and copies for the same few rooms from many clients at once, against the real program, on
// Client.mdb and on one PostgreSQL database shared by two desks: the store serialises the issues of
// a room, so in commit order every copy opens with the start time of its room's newest new card,
// whichever desk wrote it; a success reply means the issue was kept, even when the server is killed.
#include "support/DoorlockTestSupport.h"
#include "support/PostgresSupport.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testsupport::TDoorlockInstallation;
using testsupport::TKeptIssues;

namespace {

// Settings text handed to every installation as its first argument. Each key sits on its own
// CRLF-terminated line.
constexpr const char* KeepBoth = "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";

// Builds one IssueCard request for building 00, floor 01 and the given room. Only the register id,
// the room and the copy flag vary, so every card carries the same check-in and check-out times. A
// NUL byte is appended after the closing tag, so each request goes out zero-terminated. For room 2
// the RoomCode element holds "2".
std::string IssueRequest(const std::string& registerId, int room, bool copy) {
    return "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>" + registerId +
           "</RegisterId><BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>" +
           std::to_string(room) +
           "</RoomCode><GuestName>G</GuestName><CheckInDate>2024-03-05</CheckInDate>"
           "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2024-03-07</CheckOutDate>"
           "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
           (copy ? "True" : "False") + "</IsCopy></DoorRequest>" + '\0';
}

// A reply counts as a success only when its bytes contain result code 200. The race test
// separately counts 500 as a failure and anything else, including an empty reply, as unanswered.
bool Succeeded(const testsupport::TReply& reply) {
    return reply.Bytes.find("<ResultCode>200</ResultCode>") != std::string::npos;
}

/// The start each WriteCard of a desk's encoder wrote, by register id, in the order written.
std::vector<std::pair<std::string, std::string>> WrittenCards(const TDoorlockInstallation& desk) {
    std::vector<std::pair<std::string, std::string>> written;
    // Only trace lines that split into exactly eleven fields and start with WriteCard count. Field
    // 1 is taken as the register id and field 6 as the start, and the trace order is kept.
    for (const auto& line : testsupport::SimulatorTrace(desk.Dir.Dir()))
        if (line.size() == 11 && line[0] == "WriteCard")
            written.emplace_back(line[1], line[6]);
    return written;
}

// Selects where Kept reads from. Sqlite means the Client.mdb in the first desk's folder.
enum class TBackend { Sqlite, Postgres };

/// Desks installed in their own folders, sharing one record store: Client.mdb of the first desk, or
/// a fresh database on a throw-away PostgreSQL cluster that the suite shares.
class DoorlockDesks : public ::testing::Test {
protected:
    // The cluster is static and outlives each test, so it is released once, after the last test of
    // the suite.
    static void TearDownTestSuite() { Cluster.reset(); }

    // Must run before anything else in a test. For PostgreSQL it starts the shared cluster on
    // first use and creates a fresh numbered database for this test. It then installs `desks`
    // installations, all given the same connection string. Servers start only after every
    // installation exists. With Sqlite the connection string stays empty.
    void Install(TBackend backend, int desks) {
        Backend = backend;
        if (backend == TBackend::Postgres) {
            if (!Cluster)
                Cluster = std::make_unique<testsupport::TPostgresCluster>();
            Connection = Cluster->CreateDatabase("desks" + std::to_string(++Databases));
        }
        for (int d = 0; d < desks; ++d)
            Desks.push_back(std::make_unique<TDoorlockInstallation>(KeepBoth, "", Connection));
        for (auto& desk : Desks)
            Servers.push_back(desk->Start());
    }
    // Sends SIGTERM to each server in turn and expects exit status 0, printing that server's error
    // output otherwise. Called before the store is read, so that every issue has finished.
    void StopServers() {
        for (auto& server : Servers) {
            server->Signal(SIGTERM);
            EXPECT_EQ(server->Wait(), 0) << server->Errors();
        }
    }
    TKeptIssues Kept() const {
        return Backend == TBackend::Postgres ? testsupport::ReadKeptIssuesFromPostgres(Connection)
                                             : testsupport::ReadKeptIssues(Desks[0]->Dir.File("Client.mdb"));
    }

    static inline std::unique_ptr<testsupport::TPostgresCluster> Cluster;
    // Counts databases created across the suite so each name is new: the first is desks1, the next
    // desks2.
    static inline int Databases = 0;
    TBackend Backend = TBackend::Sqlite;
    std::string Connection;
    std::vector<std::unique_ptr<TDoorlockInstallation>> Desks;
    std::vector<std::unique_ptr<testsupport::TChildProcess>> Servers;
};

// One parameter set: the printed name, the shared store, and how many desks the race test spreads
// its clients over. The kill test always installs one desk.
struct TSetup {
    const char* Name;
    TBackend Backend;
    int Desks; // for the race
    friend void PrintTo(const TSetup& setup, std::ostream* out) { *out << setup.Name; }
};

class DoorlockDesksOnEachStore : public DoorlockDesks, public ::testing::WithParamInterface<TSetup> {};

} // namespace

TEST_P(DoorlockDesksOnEachStore, InCommitOrderEveryCopyOpensWithItsRoomsNewestNewCard) {
    Install(GetParam().Backend, GetParam().Desks);
    const int desks = GetParam().Desks;

    // Clients map to desks by client % desks, so with two desks the even-numbered clients use desk
    // 0 and the odd ones use desk 1.
    constexpr int Clients = 16; // spread over the desks
    constexpr int Rooms = 3;
    constexpr int MostPerClient = 3000;
    // Each client stops after MostPerClient requests or at this deadline, whichever comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::mutex lock;
    std::set<std::string> succeeded;
    // The register ids each desk was sent. These later pick out the kept records whose cards that
    // desk's encoder should have written.
    std::vector<std::set<std::string>> sentTo(desks);
    int failed = 0, unanswered = 0;
    std::vector<std::thread> clients;
    for (int client = 0; client < Clients; ++client)
        clients.emplace_back([&, client] {
            // Seeded from the client number, so each client's room and copy choices repeat from
            // run to run.
            std::mt19937 random(static_cast<unsigned>(client) + 1);
            const int desk = client % desks;
            for (int i = 0; i < MostPerClient && std::chrono::steady_clock::now() < deadline; ++i) {
                // Ids are unique across clients, e.g. C3-17 for client 3's eighteenth request.
                const std::string id = "C" + std::to_string(client) + "-" + std::to_string(i);
                const int room = static_cast<int>(random() % Rooms);
                const bool copy = random() % 2 == 1;
                const testsupport::TReply reply =
                    testsupport::Exchange(Desks[desk]->Port, IssueRequest(id, room, copy));
                // The exchange itself runs outside the lock; only the shared bookkeeping is
                // serialised.
                std::lock_guard guard(lock);
                sentTo[desk].insert(id);
                if (Succeeded(reply))
                    succeeded.insert(id);
                else if (reply.Bytes.find("<ResultCode>500</ResultCode>") != std::string::npos)
                    ++failed;
                else
                    ++unanswered;
            }
        });
    for (std::thread& client : clients)
        client.join();
    // Servers are stopped before the store is read, so the kept issues and the encoder traces are
    // final.
    StopServers();

    std::printf("issues: %zu succeeded, %d failed\n", succeeded.size(), failed);
    EXPECT_EQ(unanswered, 0);
    ASSERT_FALSE(succeeded.empty());

    const TKeptIssues kept = Kept();
    // Every fault CheckKeptIssues reports becomes its own test failure.
    for (const std::string& fault : testsupport::CheckKeptIssues(kept))
        ADD_FAILURE() << fault;
    // A success reply means its record was kept; a failure reply means nothing was.
    std::set<std::string> recorded;
    int copies = 0;
    for (const auto& record : kept.Records) {
        recorded.insert(record.RegisterId);
        copies += record.IsCopy;
    }
    // The sets must be equal: each success reply has a record, and each record had a success
    // reply.
    EXPECT_EQ(recorded, succeeded);
    EXPECT_GT(copies, 0);
    // The room starts must hold exactly one entry per room the clients could pick.
    EXPECT_EQ(kept.RoomStarts.size(), static_cast<std::size_t>(Rooms));

    // Each desk's encoder wrote its kept cards in commit order, each with its record's start.
    for (int desk = 0; desk < desks; ++desk) {
        SCOPED_TRACE("desk " + std::to_string(desk));
        std::vector<std::pair<std::string, std::string>> expected, written;
        // Kept records come in commit order. Filtering them to the ids this desk was sent gives
        // the order its encoder must have followed.
        for (const auto& record : kept.Records)
            if (sentTo[desk].count(record.RegisterId))
                expected.emplace_back(record.RegisterId, record.Start);
        // Written cards whose ids have no record are dropped before comparing.
        for (const auto& card : WrittenCards(*Desks[desk]))
            if (recorded.count(card.first))
                written.push_back(card);
        ASSERT_EQ(written.size(), expected.size());
        // Only the first mismatch is reported, since every later position would usually differ
        // too.
        for (std::size_t k = 0; k < expected.size(); ++k)
            if (written[k] != expected[k]) {
                ADD_FAILURE() << "record " << k << " (" << expected[k].first << " at " << expected[k].second
                              << ") was written as " << written[k].first << " at " << written[k].second;
                break;
            }
    }
}

TEST_P(DoorlockDesksOnEachStore, SigkillInTheMiddleOfCardIssuesLeavesEveryRepliedIssueWhole) {
    Install(GetParam().Backend, 1);

    // Several clients issue cards (new ones and copies) without pause until the server is gone.
    std::mutex lock;
    std::vector<std::string> succeeded;
    std::atomic<bool> serverGone{false};
    std::vector<std::thread> clients;
    // Three clients send ids of the form K<client>-<i>. The room is i % 7, so rooms 0 to 6, and
    // every third request (i = 0, 3, 6, ...) is a copy.
    for (int client = 0; client < 3; ++client)
        clients.emplace_back([&, client] {
            for (int i = 0; i < 100000 && !serverGone; ++i) {
                const std::string id = "K" + std::to_string(client) + "-" + std::to_string(i);
                const testsupport::TReply reply =
                    testsupport::Exchange(Desks[0]->Port, IssueRequest(id, i % 7, i % 3 == 0));
                // A failed connection means the server is gone. The shared flag then stops the
                // other clients as well.
                if (!reply.Connected)
                    serverGone = true;
                else if (Succeeded(reply)) {
                    std::lock_guard guard(lock);
                    succeeded.push_back(id);
                }
            }
        });
    auto count = [&] {
        std::lock_guard guard(lock);
        return succeeded.size();
    };
    // Waits up to 6000 × 10 ms = 60 s for at least 30 success replies, so the kill lands while
    // issues are still arriving.
    for (int wait = 0; wait < 6000 && count() < 30; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Servers[0]->Signal(SIGKILL);
    // A process killed by a signal is expected to be reported as 128 plus the signal number.
    EXPECT_EQ(Servers[0]->Wait(), 128 + SIGKILL);
    // Set here as well, so clients that have not yet failed a connection end their loops.
    serverGone = true;
    for (std::thread& client : clients)
        client.join();
    ASSERT_GE(succeeded.size(), 30u);

    if (GetParam().Backend == TBackend::Sqlite) {
        EXPECT_EQ(testsupport::TRawDatabase(Desks[0]->Dir.File("Client.mdb")).Rows("pragma integrity_check"),
                  std::vector<std::vector<std::string>>{{"ok"}});
    }
    // Nothing half-written: each room's time is the one its records give, and every reply was kept.
    const TKeptIssues kept = Kept();
    for (const std::string& fault : testsupport::CheckKeptIssues(kept))
        ADD_FAILURE() << fault;
    std::set<std::string> recorded;
    for (const auto& record : kept.Records)
        recorded.insert(record.RegisterId);
    // Only one direction is checked: every replied issue must be kept. A record without a reply
    // may belong to an issue whose reply was lost to the kill.
    for (const std::string& id : succeeded)
        EXPECT_TRUE(recorded.count(id)) << id << " got its reply but has no record";
}

// Runs each parameterised test once with one desk on Client.mdb and once with two desks on
// PostgreSQL. Each is named by its Name field.
INSTANTIATE_TEST_SUITE_P(, DoorlockDesksOnEachStore,
                         ::testing::Values(TSetup{"ClientMdb", TBackend::Sqlite, 1},
                                           TSetup{"PostgreSQL", TBackend::Postgres, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DoorlockDesks, ACopyAtOneDeskOpensWithTheNewCardOfTheOther) {
    Install(TBackend::Postgres, 2);
    // Sends a room-1 issue to one desk and expects success. Returns the start that desk's encoder
    // wrote for that id, or an empty string and a failure if none was written.
    auto issue = [&](int desk, const std::string& id, bool copy) {
        EXPECT_TRUE(Succeeded(testsupport::Exchange(Desks[desk]->Port, IssueRequest(id, 1, copy)))) << id;
        for (const auto& card : WrittenCards(*Desks[desk]))
            if (card.first == id)
                return card.second;
        ADD_FAILURE() << id << " was not written at desk " << desk;
        return std::string();
    };
    const std::string first = issue(0, "A-new", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a later new card has a later time
    // The copy at desk 1 must open with the start of the new card written at desk 0.
    EXPECT_EQ(issue(1, "B-copy", true), first);
    const std::string second = issue(1, "B-new", false);
    EXPECT_NE(second, first);
    // After desk 1 issues a newer card, a copy at desk 0 follows that one instead.
    EXPECT_EQ(issue(0, "A-copy", true), second);
    StopServers();
    // One room start is kept, under key 00011, holding the second new card's time.
    EXPECT_EQ(Kept().RoomStarts, (std::map<std::string, std::string>{{"00011", second}}));
}
