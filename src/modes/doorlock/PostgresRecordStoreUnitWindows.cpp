// The Windows build has no libpq: it keeps the door lock records in Client.mdb only. This stand-in
// refuses a Database= setting at once, with the reason, wherever the store would be made.
#include "modes/doorlock/PostgresRecordStoreUnit.h"

#include <stdexcept>

namespace doorlock {

namespace {

[[noreturn]] void Refuse() {
    throw std::runtime_error("[DoorlockOption] Database= names a PostgreSQL database, but this build keeps "
                             "the door lock records in Client.mdb only: leave Database= empty");
}

} // namespace

std::string MaskConnectionString(std::string_view) {
    Refuse();
}

TPostgresRecordStore::TPostgresRecordStore(core::TLogFile& log, std::string connectionString)
    : ConnectionString(std::move(connectionString)), Log(log) {
    Refuse();
}

TPostgresRecordStore::~TPostgresRecordStore() = default;

void TPostgresRecordStore::Open() {
    Refuse();
}

core::TDateTime TPostgresRecordStore::GetLastCheckInTime(const std::string&) {
    Refuse();
}

void TPostgresRecordStore::UpdateLastCheckInTime(const std::string&, core::TDateTime) {
    Refuse();
}

void TPostgresRecordStore::AddRoom(const std::string&, core::TDateTime) {
    Refuse();
}

void TPostgresRecordStore::AddIssueCardRecord(const TIssueCardRecord&) {
    Refuse();
}

std::unique_ptr<TIssueTransaction> TPostgresRecordStore::BeginIssue(const std::string&) {
    Refuse();
}

TCreateDatabaseResult TPostgresRecordStore::CreateTables() {
    Refuse();
}

TCopyCounts TPostgresRecordStore::CopyFromSqlite(const std::string&) {
    Refuse();
}

} // namespace doorlock
