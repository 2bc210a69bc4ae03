/*
 * Stores rooms and card-issue records in PostgreSQL through libpq, with the same tables as
 * Client.mdb. The column lists drive both table creation and the row-by-row copy from a Client.mdb
 * file. Each public operation takes Lock within BusyTimeoutMs, then EnsureOpen reuses or rebuilds
 * the single connection before Exec runs one parameterised statement with a bounded wait. TIssue
 * keeps Lock, a transaction and a per-room advisory lock for a whole card issue, and Commit checks
 * that the server really committed. Date-times travel as timestamp(3) text through TimestampText
 * and ParseTimestamp.
 */
#include "modes/doorlock/PostgresRecordStoreUnit.h"

#include "core/DateTimeUnit.h"
#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace doorlock {

namespace {

// Identifiers are unquoted, so PostgreSQL keeps them in lower case and any SQL tool finds T_Room
// written in any case. IsCopy stays an integer 0/1 as in Client.mdb, so the same queries work on both.
enum class TKind { Text, Integer, DateTime };
// CopyFromSqlite builds both its SELECT and its INSERT from one column list, so the order only has
// to agree with itself. Each name must exist in both databases, and Kind picks the conversion in
// SqliteValue.
struct TColumn {
    const char* Name;
    TKind Kind;
};
constexpr TColumn RoomColumns[] = {{"RoomNo", TKind::Text}, {"LastCheckInTime", TKind::DateTime}};
constexpr TColumn RecordColumns[] = {
    {"RegisterId", TKind::Text},
    {"CardNo", TKind::Text},
    {"RoomNo", TKind::Text},
    {"CardType", TKind::Integer},
    {"LastCheckInTime", TKind::DateTime},
    {"CheckInTime", TKind::DateTime},
    {"CheckOutTime", TKind::DateTime},
    {"IsCopy", TKind::Integer},
    {"GuestName", TKind::Text},
    {"OpratingTime", TKind::DateTime},
};
// CopyFromSqlite counts the rows of Tables[0] as rooms and all others as records, so T_Room must
// stay first.
struct TTable {
    const char* Name;
    const char* Create;
    const TColumn* Columns;
    std::size_t ColumnCount;
};
// timestamp(3) keeps milliseconds, the precision TimestampText writes and ParseTimestamp reads
// back, so a stored value returns rounded to the millisecond.
const TTable Tables[] = {
    {"T_Room",
     "CREATE TABLE IF NOT EXISTS T_Room("
     "RoomNo text NOT NULL PRIMARY KEY,"
     "LastCheckInTime timestamp(3))",
     RoomColumns, std::size(RoomColumns)},
    {"T_IssueCardRecord",
     "CREATE TABLE IF NOT EXISTS T_IssueCardRecord("
     "RegisterId text,"
     "CardNo text,"
     "RoomNo text,"
     "CardType integer,"
     "LastCheckInTime timestamp(3),"
     "CheckInTime timestamp(3),"
     "CheckOutTime timestamp(3),"
     "IsCopy integer,"
     "GuestName text,"
     "OpratingTime timestamp(3))",
     RecordColumns, std::size(RecordColumns)},
};

// The two-key advisory lock that serialises table creation; rooms use the one-key form, a separate
// lock space.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(1953266806, 1)";

// 0001-01-01 and 10000-01-01: the years EncodeDateTime accepts.
constexpr core::TDateTime FirstDay = -693593;
constexpr core::TDateTime EndDay = 2958466;

/// timestamp(3) input: the value rounded to the millisecond.
std::string TimestampText(core::TDateTime value) {
    // Rejects NaN, infinities and values outside the open range (FirstDay - 1, EndDay). For
    // example 2958466 fails, while 2958465.9 passes to FormatDateTime.
    if (!std::isfinite(value) || value <= FirstDay - 1 || value >= EndDay)
        throw std::runtime_error("date-time out of range: " + std::to_string(value));
    return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

/// A timestamp as DateStyle ISO writes it, "yyyy-mm-dd hh:mi:ss[.fff]", to the millisecond.
core::TDateTime ParseTimestamp(std::string_view text) {
    auto fail = [&] { return std::runtime_error("'" + std::string(text) + "' is not a date-time"); };
    std::size_t i = 0;
    auto number = [&](std::size_t digits) {
        int value = 0;
        for (std::size_t k = 0; k < digits; ++k, ++i) {
            if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
                throw fail();
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto expect = [&](char c) {
        if (i >= text.size() || text[i] != c)
            throw fail();
        ++i;
    };
    core::TDateTimeParts p;
    // Exactly four year digits are read, so a year such as 10000 fails when its fifth digit meets
    // expect('-').
    p.Year = number(4);
    expect('-');
    p.Month = number(2);
    expect('-');
    p.Day = number(2);
    expect(' ');
    p.Hour = number(2);
    expect(':');
    p.Minute = number(2);
    expect(':');
    p.Second = number(2);
    // Digits past the third are consumed but dropped, and fewer than three are scaled up. For
    // example ".5" gives 500 ms and ".123456" gives 123 ms, truncated and not rounded; a point
    // with no digit after it fails.
    if (i < text.size() && text[i] == '.') {
        ++i;
        int digits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
            if (digits < 3)
                p.Millisecond = p.Millisecond * 10 + (text[i] - '0');
        if (digits == 0)
            throw fail();
        for (; digits < 3; ++digits)
            p.Millisecond *= 10;
    }
    // Trailing text, such as an offset "+02", fails the whole value instead of being ignored.
    if (i != text.size())
        throw fail();
    // A date that EncodeDateTime rejects gets the same not-a-date-time message as a malformed one.
    try {
        return core::EncodeDateTime(p);
    } catch (const std::exception&) {
        throw fail();
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Decodes %XX pairs, so an encoded key such as "pass%77ord" is still recognised as password. A '%'
// not followed by two hex digits is copied unchanged.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Length of the URI scheme, or 0 when the text is in key = value form.
std::size_t UriPrefixLength(std::string_view text) {
    for (std::string_view prefix : {"postgresql://", "postgres://"})
        if (text.substr(0, prefix.size()) == prefix)
            return prefix.size();
    return 0;
}

constexpr const char* Mask = "***";

// As libpq reads a URI: user information ends at the first '@' before any '/'; parameters after '?'.
std::string MaskUri(std::string_view uri, std::size_t prefix) {
    std::string out(uri.substr(0, prefix));
    std::size_t end = uri.find_first_of("@/", prefix);
    std::size_t rest = prefix;
    if (end != std::string_view::npos && uri[end] == '@') {
        std::size_t colon = uri.substr(0, end).find(':', prefix);
        if (colon != std::string_view::npos) {
            out += uri.substr(prefix, colon + 1 - prefix);
            out += Mask;
            rest = end;
        }
    }
    // Everything up to and including '?' is copied; then each &-separated pair is copied, with
    // only a password value replaced.
    std::size_t query = uri.find('?', rest);
    out += uri.substr(rest, query == std::string_view::npos ? std::string_view::npos : query + 1 - rest);
    if (query == std::string_view::npos)
        return out;
    // i <= size lets an empty last pair after a trailing '&' be visited; amp + 1 past the end
    // stops the loop.
    for (std::size_t i = query + 1; i <= uri.size();) {
        std::size_t amp = uri.find('&', i);
        if (amp == std::string_view::npos)
            amp = uri.size();
        std::string_view pair = uri.substr(i, amp - i);
        std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(PercentDecoded(pair.substr(0, eq)), "password")) {
            out += pair.substr(0, eq + 1);
            out += Mask;
        } else {
            out += pair;
        }
        if (amp < uri.size())
            out += '&';
        i = amp + 1;
    }
    return out;
}

// As libpq reads key = value pairs: blanks around '=', values plain or in single quotes, backslash
// escapes. A value that cannot be told apart is masked to the end.
std::string MaskKeyValues(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    auto space = [&](std::size_t k) {
        return k < text.size() && std::isspace(static_cast<unsigned char>(text[k]));
    };
    // Each round copies one pair together with its leading blanks. For example "host=h password =
    // 's x'" becomes "host=h password = ***".
    while (i < text.size()) {
        std::size_t start = i;
        while (space(i))
            ++i;
        std::size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && !space(i))
            ++i;
        const std::size_t keyEnd = i;
        const bool secret = EqualsNoCase(text.substr(keyStart, keyEnd - keyStart), "password");
        while (space(i))
            ++i;
        // A key with no '=' after it stops parsing. The rest is copied, or for a password key only
        // the key and the mask, since the value's extent is unknown.
        if (i >= text.size() || text[i] != '=') {
            out += secret ? std::string(text.substr(start, keyEnd - start)) + " " + Mask
                          : std::string(text.substr(start));
            return out;
        }
        ++i;
        while (space(i))
            ++i;
        out += text.substr(start, i - start);
        std::size_t valueStart = i;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i)
                if (text[i] == '\\')
                    ++i;
            // min stops an unclosed quote or a trailing backslash from moving i past the end; the
            // extra ++i skips the escaped character.
            i = std::min(i + 1, text.size());
        } else {
            for (; i < text.size() && !space(i); ++i)
                if (text[i] == '\\')
                    ++i;
            i = std::min(i, text.size());
        }
        std::string_view value = text.substr(valueStart, i - valueStart);
        if (secret)
            out += Mask;
        else if (std::size_t prefix = UriPrefixLength(value))
            out += MaskUri(value, prefix);
        else
            out += value;
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty())
        return;
    // The search resumes after the inserted text, so a replacement that contains what, such as a
    // mask, cannot loop forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

void IgnoreNotice(void*, const char*) {
    // Notices ("already exists, skipping", a shutdown message on an idle connection) are no errors.
}

// Exec ignores the result: PQconsumeInput and the deadline decide what happens next.
int WaitReadable(int socket, int timeoutMs) {
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    return WSAPoll(&p, 1, timeoutMs);
#else
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs);
#endif
}

// libpq keys the program sets itself, whatever the connection string says: bounded waits and UTF-8.
bool IsForcedKey(std::string_view key) {
    for (std::string_view forced :
         {"connect_timeout", "client_encoding", "keepalives", "keepalives_idle", "keepalives_interval",
          "keepalives_count", "tcp_user_timeout", "fallback_application_name"})
        if (key == forced)
            return true;
    return false;
}

/// One SQLite statement; finalized when it goes.
struct TSqliteStatement {
    sqlite3_stmt* Handle = nullptr;
    ~TSqliteStatement() { sqlite3_finalize(Handle); }
};

/// A column of a Client.mdb row as PostgreSQL input text; nothing for NULL. A date-time stored as
/// text is read as the date-time it spells, as the SQLite store does.
std::optional<std::string> SqliteValue(sqlite3_stmt* row, int column, TKind kind) {
    const int type = sqlite3_column_type(row, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    auto text = [&] {
        const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
    };
    switch (kind) {
    case TKind::Text:
        return text();
    case TKind::Integer:
        // An integer stored as text is passed on as text, and PostgreSQL's integer input then
        // decides whether it is valid.
        return type == SQLITE_TEXT ? text() : std::to_string(sqlite3_column_int64(row, column));
    case TKind::DateTime:
        // Only StrToDateTime's invalid_argument is rewrapped; a range error from TimestampText is
        // already a runtime_error.
        if (type == SQLITE_TEXT) {
            try {
                return TimestampText(core::StrToDateTime(text()));
            } catch (const std::invalid_argument& error) {
                throw std::runtime_error(error.what());
            }
        }
        // A REAL or INTEGER date-time is taken as the double and must fit TimestampText's range,
        // or the whole copy fails.
        return TimestampText(sqlite3_column_double(row, column));
    }
    return std::nullopt;
}

} // namespace

// Leading blanks are skipped only to detect a URI and are copied back unchanged; anything else is
// masked as key = value pairs.
std::string MaskConnectionString(std::string_view connectionString) {
    std::size_t lead = 0;
    while (lead < connectionString.size() && std::isspace(static_cast<unsigned char>(connectionString[lead])))
        ++lead;
    if (std::size_t prefix = UriPrefixLength(connectionString.substr(lead)))
        return std::string(connectionString.substr(0, lead)) + MaskUri(connectionString.substr(lead), prefix);
    return MaskKeyValues(connectionString);
}

/// A statement's result; cleared when it goes.
class TPostgresRecordStore::TResult {
public:
    // Owns the PGresult. A move leaves the source null, and PQclear on null does nothing.
    explicit TResult(PGresult* result) : Result(result) {}
    TResult(TResult&& other) noexcept : Result(std::exchange(other.Result, nullptr)) {}
    TResult& operator=(TResult&&) = delete;
    ~TResult() { PQclear(Result); }

    int Rows() const { return PQntuples(Result); }
    bool IsNull(int row, int column) const { return PQgetisnull(Result, row, column) != 0; }
    std::string_view Text(int row, int column) const {
        return {PQgetvalue(Result, row, column), static_cast<std::size_t>(PQgetlength(Result, row, column))};
    }
    PGresult* Get() const { return Result; }

private:
    PGresult* Result;
};

/// One card issue: Lock held, a transaction open and the room's advisory lock taken, from construction
/// to commit or rollback.
class TPostgresRecordStore::TIssue : public TIssueTransaction {
public:
    TIssue(TPostgresRecordStore& store, std::string roomNo) : Store(store), RoomNo(std::move(roomNo)) {
        Run([&] {
            Guard = Store.Acquire();
            try {
                Store.EnsureOpen();
                // READ COMMITTED: each statement sees what the issue that held the room lock committed.
                Store.Exec("BEGIN ISOLATION LEVEL READ COMMITTED");
                const std::string key = core::AnsiToUtf8(RoomNo);
                // Takes an advisory lock keyed on a 64-bit hash of the UTF-8 room number. A second
                // issue for the same room, from this or another process, waits here until the
                // first commits or rolls back, within the session's lock and statement timeouts.
                // Two rooms whose hashes collide also wait for each other.
                Store.Exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {&key});
            } catch (...) {
                // No destructor runs for an issue that failed to start.
                Store.RollbackQuietly();
                throw;
            }
        });
    }
    // Guard stays locked after Commit, so this runs in every case. After a successful COMMIT the
    // session is idle and RollbackQuietly returns at once.
    ~TIssue() override {
        if (Guard)
            Store.RollbackQuietly();
    }

    core::TDateTime GetLastCheckInTime() override {
        core::TDateTime result = 0;
        Run([&] { result = Store.ReadRoom(RoomNo); });
        return result;
    }
    void SetLastCheckInTime(core::TDateTime LastCheckInTime) override {
        // UpsertRoom comes first so it always runs. The || keeps NewRoom true once any call in
        // this issue created the room, so AddRoom followed by SetLastCheckInTime still logs.
        Run([&] { NewRoom = Store.UpsertRoom(RoomNo, LastCheckInTime) || NewRoom; });
    }
    void AddRoom(core::TDateTime LastCheckInTime) override {
        Run([&] {
            Store.InsertRoom(RoomNo, LastCheckInTime);
            NewRoom = true;
        });
    }
    void AddIssueCardRecord(const TIssueCardRecord& Record) override {
        Run([&] { Store.InsertRecord(Record); });
    }
    void Commit() override {
        Run([&] {
            TResult result = Store.Exec("COMMIT");
            // COMMIT of a failed transaction answers ROLLBACK without an error.
            if (std::string_view(PQcmdStatus(result.Get())) != "COMMIT")
                throw std::runtime_error("the transaction was rolled back");
        });
        // The new-room entry is logged only after a real commit, because a failed Commit throws
        // from Run before it gets here.
        if (NewRoom)
            Store.Log.Write(core::Ansi(u"新建房间") + RoomNo);
    }

private:
    /// Logs an error as one entry and ends the issue with it. The failed transaction stays until the
    /// destructor rolls it back, so nothing later in this issue runs outside it.
    template <class F> void Run(F body) {
        try {
            body();
        } catch (const std::exception& error) {
            Store.Log.Write(error.what());
            throw EStoreError(error.what());
        }
    }

    TPostgresRecordStore& Store;
    const std::string RoomNo;
    std::unique_lock<core::TTimedMutex> Guard;
    bool NewRoom = false;
};

TPostgresRecordStore::TPostgresRecordStore(core::TLogFile& log, std::string connectionString)
    : ConnectionString(std::move(connectionString)), Log(log),
      Masked(MaskConnectionString(ConnectionString)) {
    // The password is taken from the parsed string once, so Readable can blank it out of server
    // messages. An unparsable string leaves Password empty and is reported when EnsureOpen parses
    // it again.
    if (PQconninfoOption* options = PQconninfoParse(ConnectionString.c_str(), nullptr)) {
        for (PQconninfoOption* option = options; option->keyword; ++option)
            if (option->val && std::string_view(option->keyword) == "password")
                Password = option->val;
        PQconninfoFree(options);
    }
}

TPostgresRecordStore::~TPostgresRecordStore() {
    CloseConnection();
}

void TPostgresRecordStore::CloseConnection() {
    if (Connection)
        PQfinish(Connection);
    Connection = nullptr;
}

// try_lock_for waits for callers in this process only; waits on the server are bounded by the
// session timeouts.
std::unique_lock<core::TTimedMutex> TPostgresRecordStore::Acquire() const {
    std::unique_lock lock(Lock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(BusyTimeoutMs)))
        throw std::runtime_error("database is locked: " + Masked + " is busy with another request");
    return lock;
}

std::string TPostgresRecordStore::Readable(std::string_view utf8Message) const {
    std::string text = core::Utf8ToAnsi(utf8Message);
    // An empty conversion falls back to the original UTF-8 bytes.
    if (text.empty())
        text = utf8Message;
    ReplaceAll(text, ConnectionString, Masked);
    // A password of a letter or two would mask ordinary words; libpq never echoes one on its own.
    if (Password.size() >= 3)
        ReplaceAll(text, Password, Mask);
    // One line: libpq's messages end with a line break and indent their details.
    std::string line;
    // Turns line breaks and tabs into spaces, collapses runs of spaces and trims both ends. For
    // example "FATAL:  x\n\tDETAIL: y\n" becomes "FATAL: x DETAIL: y".
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
        if (c == ' ' && (line.empty() || line.back() == ' '))
            continue;
        line += c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Drops any open connection first, so Open always reconnects. A failure is only logged, and later
// operations try again through EnsureOpen.
void TPostgresRecordStore::Open() {
    std::lock_guard guard(Lock);
    CloseConnection();
    try {
        EnsureOpen();
    } catch (const std::exception& error) {
        Log.Write(error.what());
    }
}

bool TPostgresRecordStore::IsOpen() const {
    std::lock_guard guard(Lock);
    return Connection != nullptr;
}

void TPostgresRecordStore::EnsureOpen() {
    std::string lost;
    if (Connection) {
        // A server that restarted or shut down has closed the socket meanwhile: seen here without
        // waiting, so the operation runs on a new connection instead of failing. Twice: the first read
        // may take only the server's farewell message, the second then meets the end of the stream.
        if (PQstatus(Connection) == CONNECTION_OK && PQconsumeInput(Connection) &&
            PQconsumeInput(Connection) && PQstatus(Connection) == CONNECTION_OK) {
            // A transaction left open on a reused connection is rolled back first. If
            // RollbackQuietly closes the connection, the check below falls through and a new
            // connection is made.
            if (PQtransactionStatus(Connection) != PQTRANS_IDLE)
                RollbackQuietly();
            if (Connection)
                return;
        } else {
            // The reason the old connection died is kept and logged only once a new one is up.
            lost = Readable(PQerrorMessage(Connection));
            CloseConnection();
        }
    }

    std::vector<std::string> keys, values;
    int connectSeconds = DefaultConnectSeconds;
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(ConnectionString.c_str(), &parseError);
    if (!options) {
        std::string reason = parseError ? Readable(parseError) : "out of memory";
        PQfreemem(parseError);
        throw std::runtime_error("cannot connect to " + Masked + ": " + reason);
    }
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const std::string_view key = option->keyword;
        // A connect_timeout from the string is kept only within 1..MaxConnectSeconds. 0 (which
        // libpq takes as wait forever), text that is not a number, or a larger value gives
        // DefaultConnectSeconds.
        if (key == "connect_timeout") {
            int seconds = std::atoi(option->val);
            if (seconds >= 1 && seconds <= MaxConnectSeconds)
                connectSeconds = seconds;
        } else if (!IsForcedKey(key)) {
            keys.emplace_back(key);
            values.emplace_back(option->val);
        }
    }
    PQconninfoFree(options);
    // Keepalives find a server host that has gone within about 20 s; tcp_user_timeout bounds a send.
    const std::pair<const char*, std::string> forced[] = {
        {"connect_timeout", std::to_string(connectSeconds)},
        {"client_encoding", "UTF8"},
        {"keepalives", "1"},
        {"keepalives_idle", "10"},
        {"keepalives_interval", "3"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", "10000"},
        {"fallback_application_name", "tolvane-server"},
    };
    for (const auto& [key, value] : forced) {
        keys.emplace_back(key);
        values.emplace_back(value);
    }
    // libpq takes null-terminated parallel arrays. The pointers stay valid because keys and values
    // are not changed after this point.
    std::vector<const char*> keyPointers, valuePointers;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].c_str());
        valuePointers.push_back(values[i].c_str());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);

    // expand_dbname is 0, so a dbname value is used literally and not parsed again as a connection
    // string.
    PGconn* connection = PQconnectdbParams(keyPointers.data(), valuePointers.data(), 0);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        std::string reason = connection ? Readable(PQerrorMessage(connection)) : "out of memory";
        PQfinish(connection);
        throw std::runtime_error("cannot connect to " + Masked + ": " + reason);
    }
    PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
    Connection = connection;
    try {
        // Set after connecting, so neither the connection string's options nor a service file can
        // take the bounds away; synchronous_commit on makes a COMMIT durable before it returns.
        const std::string statement = std::to_string(StatementTimeoutMs),
                          lock = std::to_string(LockTimeoutMs);
        Exec("SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $2, false),"
             " set_config('idle_in_transaction_session_timeout', '300000', false),"
             " set_config('synchronous_commit', 'on', false), set_config('DateStyle', 'ISO, YMD', false),"
             " set_config('default_transaction_isolation', 'read committed', false)",
             {&statement, &lock});
    } catch (const std::exception& error) {
        CloseConnection();
        throw std::runtime_error("cannot set up the session on " + Masked + ": " + error.what());
    }
    // Reached only after the session setup succeeded.
    if (!lost.empty())
        Log.Write("connected to " + Masked + " again after losing the connection: " + lost);
}

// If ROLLBACK fails or leaves the session inside a transaction, the connection is dropped, so no
// later statement runs in a stale transaction.
void TPostgresRecordStore::RollbackQuietly() {
    if (!Connection || PQtransactionStatus(Connection) == PQTRANS_IDLE)
        return;
    try {
        Exec("ROLLBACK");
    } catch (const std::exception&) {
    }
    if (Connection && PQtransactionStatus(Connection) != PQTRANS_IDLE)
        CloseConnection();
}

TPostgresRecordStore::TResult TPostgresRecordStore::Exec(std::string_view sql,
                                                         const std::vector<const std::string*>& params) {
    if (!Connection)
        throw std::runtime_error("no connection to " + Masked);
    // The connection is closed only when libpq reports it broken, so the next EnsureOpen
    // reconnects. An ordinary SQL error keeps the connection.
    auto failure = [&](std::string_view utf8Message) {
        std::string message = Readable(utf8Message);
        if (PQstatus(Connection) != CONNECTION_OK) {
            CloseConnection();
            return std::runtime_error("lost the connection to " + Masked + ": " + message);
        }
        return std::runtime_error(message);
    };
    const std::string text(sql);
    std::vector<const char*> values;
    // A null pointer is sent as SQL NULL.
    for (const std::string* param : params)
        values.push_back(param ? param->c_str() : nullptr);
    // Parameters as text with types from their context: never a value spliced into SQL.
    if (!PQsendQueryParams(Connection, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0))
        throw failure(PQerrorMessage(Connection));

    // The server cancels a statement after StatementTimeoutMs; this bounds a server that does not
    // answer at all.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StatementTimeoutMs + AnswerMarginMs);
    PGresult* kept = nullptr;
    for (;;) {
        while (PQisBusy(Connection)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Closing the connection is the only way to leave a query that is still pending; the
            // next operation then reconnects.
            if (left.count() <= 0) {
                PQclear(kept);
                CloseConnection();
                throw std::runtime_error("no answer from " + Masked + " within " +
                                         std::to_string((StatementTimeoutMs + AnswerMarginMs) / 1000) +
                                         " s; connection closed");
            }
            // Poll may return early or fail. The loop checks PQisBusy again and recomputes the
            // time left on each turn.
            WaitReadable(PQsocket(Connection), static_cast<int>(left.count()));
            if (!PQconsumeInput(Connection)) {
                PQclear(kept);
                throw failure(PQerrorMessage(Connection));
            }
        }
        PGresult* next = PQgetResult(Connection);
        if (!next)
            break;
        // One statement gives one result; should there be more, the first error is what counts.
        const bool nextFailed =
            PQresultStatus(next) != PGRES_COMMAND_OK && PQresultStatus(next) != PGRES_TUPLES_OK;
        const bool keptFailed =
            kept && PQresultStatus(kept) != PGRES_COMMAND_OK && PQresultStatus(kept) != PGRES_TUPLES_OK;
        // kept holds the first result and is replaced only by the first failed one. For example
        // the results OK, error, OK leave the error.
        if (!kept || (nextFailed && !keptFailed)) {
            PQclear(kept);
            kept = next;
        } else {
            PQclear(next);
        }
    }
    TResult result(kept);
    // No result at all means the connection failed before it answered.
    if (!kept)
        throw failure(PQerrorMessage(Connection));
    ExecStatusType status = PQresultStatus(kept);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Only the primary message is used, with no detail or hint, so the log entry stays short.
        const char* primary = PQresultErrorField(kept, PG_DIAG_MESSAGE_PRIMARY);
        throw failure(primary ? primary : PQresultErrorMessage(kept));
    }
    return result;
}

// Errors of the public operations are logged and not thrown, so a caller sees 0 or nothing done.
// Lock is released as guard leaves the try.
template <class F> void TPostgresRecordStore::Guarded(F body) {
    try {
        auto guard = Acquire();
        EnsureOpen();
        body();
    } catch (const std::exception& error) {
        Log.Write(error.what());
    }
}

core::TDateTime TPostgresRecordStore::ReadRoom(const std::string& RoomNo) {
    const std::string room = core::AnsiToUtf8(RoomNo);
    TResult result = Exec("SELECT LastCheckInTime FROM T_Room WHERE RoomNo = $1", {&room});
    // A missing room and a NULL time both read as 0.
    if (result.Rows() == 0 || result.IsNull(0, 0))
        return 0;
    return ParseTimestamp(result.Text(0, 0));
}

bool TPostgresRecordStore::UpsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    const std::string room = core::AnsiToUtf8(RoomNo), time = TimestampText(LastCheckInTime);
    // xmax is 0 on a row version this statement inserted, the updating transaction's id otherwise.
    TResult result = Exec("INSERT INTO T_Room(RoomNo, LastCheckInTime) VALUES ($1, $2)"
                          " ON CONFLICT (RoomNo) DO UPDATE SET LastCheckInTime = EXCLUDED.LastCheckInTime"
                          " RETURNING (xmax = 0)",
                          {&room, &time});
    // "t" is the libpq text form of boolean true, so the result is true only when this call
    // inserted the row.
    return result.Rows() == 1 && result.Text(0, 0) == "t";
}

void TPostgresRecordStore::InsertRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    const std::string room = core::AnsiToUtf8(RoomNo), time = TimestampText(LastCheckInTime);
    Exec("INSERT INTO T_Room(RoomNo, LastCheckInTime) VALUES ($1, $2)", {&room, &time});
}

// Every date-time is range-checked before anything is sent, so one bad value fails the whole
// record.
void TPostgresRecordStore::InsertRecord(const TIssueCardRecord& Record) {
    const std::string registerId = core::AnsiToUtf8(Record.RegisterId),
                      cardNo = core::AnsiToUtf8(Record.CardNo), roomNo = core::AnsiToUtf8(Record.RoomNo),
                      cardType = std::to_string(Record.CardType),
                      last = TimestampText(Record.LastCheckInTime),
                      checkIn = TimestampText(Record.CheckInTime),
                      checkOut = TimestampText(Record.CheckOutTime), isCopy = Record.IsCopy ? "1" : "0",
                      guestName = core::AnsiToUtf8(Record.GuestName),
                      operating = TimestampText(Record.OpratingTime);
    Exec("INSERT INTO T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
         " CheckOutTime, IsCopy, GuestName, OpratingTime) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
         {&registerId, &cardNo, &roomNo, &cardType, &last, &checkIn, &checkOut, &isCopy, &guestName,
          &operating});
}

core::TDateTime TPostgresRecordStore::GetLastCheckInTime(const std::string& RoomNo) {
    core::TDateTime result = 0;
    Guarded([&] { result = ReadRoom(RoomNo); });
    return result;
}

void TPostgresRecordStore::UpdateLastCheckInTime(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    Guarded([&] {
        if (UpsertRoom(RoomNo, LastCheckInTime))
            Log.Write(core::Ansi(u"新建房间") + RoomNo);
    });
}

void TPostgresRecordStore::AddRoom(const std::string& RoomNo, core::TDateTime LastCheckInTime) {
    Guarded([&] {
        InsertRoom(RoomNo, LastCheckInTime);
        Log.Write(core::Ansi(u"新建房间") + RoomNo);
    });
}

void TPostgresRecordStore::AddIssueCardRecord(const TIssueCardRecord& Record) {
    Guarded([&] { InsertRecord(Record); });
}

std::unique_ptr<TIssueTransaction> TPostgresRecordStore::BeginIssue(const std::string& RoomNo) {
    return std::make_unique<TIssue>(*this, RoomNo);
}

// The caller must have a transaction open. The transaction-level lock keeps a second creator
// waiting until commit, so both cannot see a table missing at once. to_regclass gives NULL rather
// than an error for a missing table and folds the unquoted name as CREATE does.
int TPostgresRecordStore::CreateMissingTables() {
    Exec(SchemaLock);
    int missing = 0;
    for (const TTable& table : Tables) {
        const std::string name = table.Name;
        if (Exec("SELECT to_regclass($1::text) IS NULL", {&name}).Text(0, 0) == "t") {
            Exec(table.Create);
            ++missing;
        }
    }
    return missing;
}

// Unlike the Guarded operations, lock and connection failures are thrown, not logged.
TCreateDatabaseResult TPostgresRecordStore::CreateTables() {
    auto guard = Acquire();
    EnsureOpen();
    int missing = 0;
    try {
        Exec("BEGIN");
        missing = CreateMissingTables();
        Exec("COMMIT");
    } catch (const std::exception& error) {
        RollbackQuietly();
        throw std::runtime_error("cannot create the tables in " + Masked + ": " + error.what());
    }
    // Created only when every table was missing. With two tables, 2 missing gives Created, 1 gives
    // TablesAdded and 0 gives AlreadyExists.
    if (missing == static_cast<int>(std::size(Tables)))
        return TCreateDatabaseResult::Created;
    return missing > 0 ? TCreateDatabaseResult::TablesAdded : TCreateDatabaseResult::AlreadyExists;
}

TCopyCounts TPostgresRecordStore::CopyFromSqlite(const std::string& sqlitePath) {
    try {
        sqlite3* source = nullptr;
        auto sourceError = [&](const char* message) {
            return std::runtime_error("cannot read " + sqlitePath + ": " +
                                      (message ? message : "out of memory"));
        };
        // The source is opened read-only and before Lock is taken, so a bad file fails without
        // waiting on other callers.
        if (sqlite3_open_v2(core::PathToUtf8(sqlitePath).c_str(), &source, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            std::runtime_error error = sourceError(source ? sqlite3_errmsg(source) : nullptr);
            sqlite3_close(source);
            throw error;
        }
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(source, sqlite3_close);
        sqlite3_busy_timeout(source, BusyTimeoutMs);

        auto guard = Acquire();
        TCopyCounts counts;
        try {
            EnsureOpen();
            // Both sides in one transaction: the source read as of one moment, the target all or nothing.
            if (sqlite3_exec(source, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw sourceError(sqlite3_errmsg(source));
            Exec("BEGIN");
            CreateMissingTables();
            // Refuses a target table that holds any row, so running the copy twice cannot
            // duplicate data; tables created just above are empty.
            for (const TTable& table : Tables)
                if (Exec(std::string("SELECT EXISTS (SELECT 1 FROM ") + table.Name + ")").Text(0, 0) == "t")
                    throw std::runtime_error(std::string(table.Name) + " in " + Masked +
                                             " already holds rows");
            for (const TTable& table : Tables) {
                std::string columns, placeholders;
                for (std::size_t c = 0; c < table.ColumnCount; ++c) {
                    columns += (c ? ", " : "") + std::string(table.Columns[c].Name);
                    placeholders += (c ? ", $" : "$") + std::to_string(c + 1);
                }
                const std::string select = "SELECT " + columns + " FROM " + table.Name;
                const std::string insert = "INSERT INTO " + std::string(table.Name) + "(" + columns +
                                           ") VALUES (" + placeholders + ")";
                TSqliteStatement rows;
                if (sqlite3_prepare_v2(source, select.c_str(), -1, &rows.Handle, nullptr) != SQLITE_OK)
                    throw sourceError(sqlite3_errmsg(source));
                // The address comparison picks the counter: the first table's rows count as rooms.
                std::int64_t& count = &table == &Tables[0] ? counts.Rooms : counts.Records;
                int rc;
                while ((rc = sqlite3_step(rows.Handle)) == SQLITE_ROW) {
                    std::vector<std::optional<std::string>> values;
                    for (std::size_t c = 0; c < table.ColumnCount; ++c)
                        values.push_back(
                            SqliteValue(rows.Handle, static_cast<int>(c), table.Columns[c].Kind));
                    std::vector<const std::string*> params;
                    for (const auto& value : values)
                        params.push_back(value ? &*value : nullptr);
                    // One INSERT per row, each with its own deadline. Any bad value aborts the
                    // whole transaction.
                    Exec(insert, params);
                    ++count;
                }
                if (rc != SQLITE_DONE)
                    throw sourceError(sqlite3_errmsg(source));
            }
            Exec("COMMIT");
        } catch (...) {
            // Rolls back the PostgreSQL side. The SQLite read transaction ends when closer closes
            // the source, which rolls it back.
            RollbackQuietly();
            throw;
        }
        return counts;
    } catch (const std::exception& error) {
        // Every failure, including lock and connection errors, is rethrown with this prefix;
        // nothing is logged here.
        throw std::runtime_error(std::string("nothing copied: ") + error.what());
    }
}

} // namespace doorlock
