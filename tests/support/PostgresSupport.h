#pragma once
// A throw-away PostgreSQL cluster for tests: its own folder, data and loopback port.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// Starts a fresh cluster (initdb, then pg_ctl start) with the newest server under /usr/lib/postgresql;
/// user "postgres", trust authentication, listening on 127.0.0.1 only. When the test runs as root the
/// server's commands run as the `postgres` system user, as the server refuses root.
/// The destructor stops it (immediate mode) and removes its folder.
class TPostgresCluster {
public:
    TPostgresCluster();
    ~TPostgresCluster();
    TPostgresCluster(const TPostgresCluster&) = delete;
    TPostgresCluster& operator=(const TPostgresCluster&) = delete;

    std::uint16_t Port() const { return ServerPort; }
    /// A libpq key/value connection string for `dbname`.
    std::string ConnectionString(const std::string& dbname = "postgres") const;
    /// CREATE DATABASE `name`; returns its connection string.
    std::string CreateDatabase(const std::string& name);

    /// Stops the server (fast mode, or immediate: no shutdown checkpoint, as after a crash).
    void Stop(bool immediate = false);
    /// Kills the server and all its processes (SIGKILL), as a crash would; returns once they are gone.
    void Kill();
    /// Starts it again on the same port and data (after a crash, the server recovers first).
    void Start();
    /// The server's process id from its postmaster.pid; 0 when there is none.
    long PostmasterPid() const;

    /// The cluster's folder (with its trailing separator), its data folder and the server's log.
    const std::string& Dir() const { return Folder; }
    std::string DataDir() const { return Folder + "data"; }
    std::string ServerLog() const { return Folder + "server.log"; }

    /// Runs `sql` (one or more statements) on a new connection; throws std::runtime_error on an error.
    static void Execute(const std::string& connection, const std::string& sql);
    /// The rows of the (last) statement's result, each column as text; NULL reads as "".
    static std::vector<std::vector<std::string>> Rows(const std::string& connection, const std::string& sql);

private:
    void PgCtl(const std::vector<std::string>& arguments, int timeoutMs);
    void Run(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs);
    void Discard();

    std::string Folder;
    std::string BinDir;
    std::uint16_t ServerPort = 0;
    bool AsPostgresUser = false;
    unsigned RunUid = 0, RunGid = 0;
};

} // namespace testsupport
