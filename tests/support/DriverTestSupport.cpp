/*
 * Helpers for driver tests: they split TestDriver.log into one string per call, count calls by
 * function name, poll a condition until a deadline, and build a sample IssueCard request and the
 * door reply it expects.
 */
#include "support/DriverTestSupport.h"

#include "support/TestSupport.h"

#include <chrono>
#include <thread>

namespace testsupport {

std::vector<std::string> DriverCalls(const std::string& dir) {
    const std::string text = ReadFileBytes(dir + "TestDriver.log");
    std::vector<std::string> calls;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        calls.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return calls;
}

std::size_t CallCount(const std::vector<std::string>& calls, std::string_view function) {
    std::size_t count = 0;
    // The function name is the text before the first TAB; when a line has no TAB, find returns
    // npos and the whole line is compared.
    for (const std::string& call : calls)
        if (std::string_view(call).substr(0, call.find('\t')) == function)
            ++count;
    return count;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is checked before the deadline, so a zero timeout still checks it once;
    // polling repeats every 5 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string IssueCardRequest() {
    return "<DoorRequest type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId>"
           "<BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>02</RoomCode>"
           "<GuestName>张三</GuestName><CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</"
           "CheckInTime>"
           "<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
           "</DoorRequest>";
}

std::string DoorReply(const std::string& code, const std::string& message, long long cardNo) {
    // The code and message are inserted as given, and RequestID stays empty.
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
           message + "</ResultMessage><CardNo>" + std::to_string(cardNo) + "</CardNo></DoorResponse>";
}

} // namespace testsupport
