// New cards and copies for the same few rooms from many clients at once, against the real program:
// the store serialises card issues, so in commit order every copy opens with the start time of its
// room's newest new card.
#include "core/DateTimeUnit.h"
#include "support/DoorlockTestSupport.h"
#include "support/ProcessSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testsupport::TRawDatabase;

namespace {

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string IssueRequest(const std::string& registerId, int room, bool copy) {
    return "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>" + registerId +
           "</RegisterId><BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>" +
           std::to_string(room) +
           "</RoomCode><GuestName>G</GuestName><CheckInDate>2024-03-05</CheckInDate>"
           "<CheckInTime>14:00:00</CheckInTime><CheckOutDate>2024-03-07</CheckOutDate>"
           "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
           (copy ? "True" : "False") + "</IsCopy></DoorRequest>";
}

struct TSent {
    std::string Room;
    bool Copy = false;
};

} // namespace

TEST(DoorlockRace, InCommitOrderEveryCopyOpensWithItsRoomsNewestNewCard) {
    core::SetProcessFormats();
    testsupport::TTempDir dir;
    const std::string server = testsupport::InstallServer(dir.Dir());
    {
        testsupport::TChildProcess init(server, {"--init-database"});
        ASSERT_EQ(init.Wait(), 0) << init.Errors();
    }
    const std::uint16_t port = testsupport::FreePort();
    testsupport::WriteFileBytes(dir.File("Option.ini"),
                                "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
                                    "\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\n"
                                    "SaveDoorlockRecord=1\r\n");
    testsupport::WriteFileBytes(dir.File("DeviceSimulator.ini"), "[Doorlock]\r\n");
    testsupport::TChildProcess child(server, {"--headless", "--mode", "doorlock", "--device", "simulator"});
    ASSERT_TRUE(testsupport::WaitForPort(port)) << child.Errors();

    constexpr int Clients = 16;
    constexpr int Rooms = 3;
    constexpr int MostPerClient = 3000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::mutex lock;
    std::map<std::string, TSent> sent;
    std::set<std::string> succeeded;
    int failed = 0, unanswered = 0;
    std::vector<std::thread> clients;
    for (int client = 0; client < Clients; ++client)
        clients.emplace_back([&, client] {
            std::mt19937 random(static_cast<unsigned>(client) + 1);
            for (int i = 0; i < MostPerClient && std::chrono::steady_clock::now() < deadline; ++i) {
                const std::string id = "C" + std::to_string(client) + "-" + std::to_string(i);
                const int room = static_cast<int>(random() % Rooms);
                const bool copy = random() % 2 == 1;
                const testsupport::TReply reply =
                    testsupport::Exchange(port, IssueRequest(id, room, copy) + '\0');
                std::lock_guard guard(lock);
                sent[id] = {"0001" + std::to_string(room), copy};
                if (reply.Bytes.find("<ResultCode>200</ResultCode>") != std::string::npos)
                    succeeded.insert(id);
                else if (reply.Bytes.find("<ResultCode>500</ResultCode>") != std::string::npos)
                    ++failed;
                else
                    ++unanswered;
            }
        });
    for (std::thread& client : clients)
        client.join();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);

    std::printf("issues: %zu succeeded, %d failed\n", succeeded.size(), failed);
    EXPECT_EQ(unanswered, 0);
    ASSERT_FALSE(succeeded.empty());

    TRawDatabase database(dir.File("Client.mdb"));
    // rowid order is commit order: each insert takes the next rowid under the database's write lock.
    const auto records =
        database.Rows("select RegisterId, RoomNo, IsCopy from T_IssueCardRecord order by rowid");
    const auto starts = database.Doubles("select LastCheckInTime from T_IssueCardRecord order by rowid");
    ASSERT_EQ(records.size(), starts.size());

    std::map<std::string, double> roomTime; // the room's time after each commit, as the rules give it
    std::set<std::string> recorded;
    int checkedCopies = 0, wrongCopies = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string& id = records[k][0];
        const std::string& room = records[k][1];
        const bool copy = records[k][2] == "1";
        ASSERT_TRUE(sent.count(id)) << id;
        EXPECT_EQ(room, sent[id].Room) << id;
        EXPECT_EQ(copy, sent[id].Copy) << id;
        EXPECT_TRUE(recorded.insert(id).second) << id << " recorded twice";
        auto known = roomTime.find(room);
        if (!copy || known == roomTime.end()) {
            roomTime[room] = starts[k]; // a new card, or the first copy of a room without a time
        } else {
            ++checkedCopies;
            if (!SameBits(starts[k], known->second) && ++wrongCopies <= 5)
                ADD_FAILURE() << id << " (record " << k << ") opens with "
                              << core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", starts[k]) << ", room "
                              << room << " holds "
                              << core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", known->second);
        }
    }
    EXPECT_EQ(wrongCopies, 0);
    EXPECT_GT(checkedCopies, 0);
    // A success reply means its record was kept; a failure reply means nothing was.
    EXPECT_EQ(recorded, succeeded);

    const auto roomRows = database.Rows("select RoomNo from T_Room order by RoomNo");
    const auto roomTimes = database.Doubles("select LastCheckInTime from T_Room order by RoomNo");
    ASSERT_EQ(roomRows.size(), static_cast<std::size_t>(Rooms));
    ASSERT_EQ(roomTimes.size(), roomRows.size());
    for (std::size_t k = 0; k < roomRows.size(); ++k) {
        SCOPED_TRACE(roomRows[k][0]);
        ASSERT_TRUE(roomTime.count(roomRows[k][0]));
        EXPECT_TRUE(SameBits(roomTimes[k], roomTime[roomRows[k][0]]));
    }

    // The encoder wrote the kept cards in commit order, each with its record's start.
    std::vector<std::pair<std::string, std::string>> written;
    for (const auto& line : testsupport::SimulatorTrace(dir.Dir()))
        if (line.size() == 11 && line[0] == "WriteCard" && recorded.count(line[1]))
            written.emplace_back(line[1], line[6]);
    ASSERT_EQ(written.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k)
        if (written[k] !=
            std::make_pair(records[k][0], core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", starts[k]))) {
            ADD_FAILURE() << "record " << k << " (" << records[k][0] << ") was written as "
                          << written[k].first << " at " << written[k].second;
            break;
        }
}
