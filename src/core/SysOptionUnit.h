#pragma once
// Ports, door lock options and the administrator password, from Option.ini.
#include <cstdint>
#include <string>

namespace core {

class TIniFile;

class TSysOption {
public:
    explicit TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

    /// Reads every key from one reading of the file; missing or ill-formed values take their defaults.
    void Load();
    /// The same from a file already read (start-up reads Option.ini once for all its readers).
    void Load(const TIniFile& file);
    /// Writes every key in one replacement of the file (TIniUpdate::Save): a crash leaves the old file
    /// or the new one, never a mix. Throws std::runtime_error("Unable to write to <path>") when it
    /// cannot; the file is then as it was.
    void Save() const;
    /// True when `candidate` is the administrator password (hash form, or a plain legacy value).
    bool VerifyPassword(const std::string& candidate) const;
    /// Replaces Password by a new salted hash of `password`; does not save.
    void SetPassword(const std::string& password);

    std::int32_t DoorlockPortNo = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    std::int32_t PolicePortNo = 0;
    std::int32_t MemberPortNo = 0;
    std::int32_t ScanPortNo = 0;
    const std::string FileName;
    /// Set by Load: why a file that is there gave no options (no regular file, unreadable, or none of
    /// the sections the program knows), naming it; empty when it gave some or is missing. Every option,
    /// the administrator password too, then has its default, which start-up must not pass over in silence.
    std::string LoadProblem;
    std::string Password;
    std::int32_t DelayMinutes = 0;
    std::int32_t DelayMinutes2 = 0;

    // Read only: the window never changes these, so Save leaves them as the file has them.
    /// [DoorlockOption] / [MemberOption] DriverLibrary: the card device driver library to load (empty:
    /// none).
    std::string DoorlockDriverLibrary;
    std::string MemberDriverLibrary;
    /// [DoorlockOption] / [MemberOption] DeviceWaitSeconds: how long a request waits for a device that
    /// is busy with another call before it is answered with a failure; 0 waits as long as it takes.
    std::int32_t DoorlockDeviceWaitSeconds = DefaultDeviceWaitSeconds;
    std::int32_t MemberDeviceWaitSeconds = DefaultDeviceWaitSeconds;
    /// [DoorlockOption] Database: the door lock record store; empty for Client.mdb beside the
    /// executable, otherwise a PostgreSQL connection string (libpq key/value form or URI).
    std::string DoorlockDatabase;

    // [SysOption] network and log settings, also read only.
    /// ListenAddress: the IPv4 address the listener binds; empty for every interface.
    std::string ListenAddress;
    /// AllowedClients: IPv4 addresses and CIDR ranges, comma-separated; empty admits everyone.
    std::string AllowedClients;
    /// MaxConnections: open connections beyond this are closed at once; 0 for no limit.
    std::int32_t MaxConnections = 0;
    /// IdleSeconds: a connection that has not sent its whole request by then is closed; 0 never.
    std::int32_t IdleSeconds = 0;
    std::int32_t ListenBacklog = DefaultListenBacklog;
    /// HttpPortNo: the HTTP interface's port; 0 leaves it off.
    std::int32_t HttpPortNo = 0;
    /// HttpListenAddress: the IPv4 address the HTTP interface binds.
    std::string HttpListenAddress = DefaultHttpListenAddress;
    /// HttpAllowedOrigins: web page origins, comma-separated, exact match, that the HTTP interface
    /// serves beside its own; empty for none.
    std::string HttpAllowedOrigins;
    /// LogKeepDays: daily logs older than this many days are deleted; 0 keeps them all.
    std::int32_t LogKeepDays = 0;
    /// MaskPersonalData: the log keeps ID numbers, names, addresses and birthdays masked.
    bool MaskPersonalData = false;

    static constexpr std::int32_t DefaultDeviceWaitSeconds = 30;
    static constexpr std::int32_t DefaultListenBacklog = 15;
    static constexpr const char* DefaultHttpListenAddress = "127.0.0.1";
};

/// The stored form of a password: "$pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
std::string HashPassword(const std::string& password, int iterations);
constexpr int PasswordHashIterations = 600000;
constexpr const char* PasswordHashMarker = "$pbkdf2-sha256$";

} // namespace core
