#pragma once
// Fixtures of the driver tests: what reached a test driver (tests/drivers/TestDriver.c), a wait that
// only guards against a hang, a door lock request and reply as they cross the wire.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/// The calls a test driver noted in `dir` + "TestDriver.log", one line each, oldest first.
std::vector<std::string> DriverCalls(const std::string& dir);
/// How many of `calls` are calls of `function` (the text before the first TAB).
std::size_t CallCount(const std::vector<std::string>& calls, std::string_view function);

/// Polls `done` every few milliseconds; false when it still fails after `timeoutMs` (a hang guard,
/// never a measure).
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

/// A UTF-8 card-issue request: register id R1, room 00-01-02, guest 张三, 2024-03-05 14:00:00 to
/// 2024-03-07 12:00:00, not a copy.
std::string IssueCardRequest();
/// A door lock reply in UTF-8 as it leaves the program, without its 0x00.
std::string DoorReply(const std::string& code, const std::string& message, long long cardNo);

} // namespace testsupport
