/*
 * Each read bumps Reads, then returns a fresh copy of Card, or null after logging a reader
 * failure.
 */
#include "support/FakeReaderSupport.h"

#include "core/LogFileUnit.h"

namespace testsupport {

std::unique_ptr<police::TGuest> TFakeReader::ReadCard() {
    ++Reads;
    if (!Card) {
        if (Log)
            Log->Write("reader failure");
        return nullptr;
    }
    return std::make_unique<police::TGuest>(*Card);
}

} // namespace testsupport
