#pragma once
// Files only their owner may read or write. The daily log, Option.ini, Client.mdb and the simulators'
// traces hold the password hash, guests' names and ID numbers: another account on the machine has no
// business reading them, whatever the umask of whoever started the program.
#include <string>
#include <string_view>

namespace core {

/// Opens `path` with `flags` (O_WRONLY or O_RDWR, and O_APPEND, O_TRUNC, O_EXCL as needed), creating it
/// when it is missing: a file created here gets mode 0600 whatever the umask; an existing file keeps its
/// mode. The descriptor is not inherited by child processes. Returns it, or -1 with errno set (EEXIST
/// for an existing file with O_EXCL). On Windows a file created here gets an access list that lets its
/// owner in and nobody else.
int OpenOwnerOnly(const std::string& path, int flags);

/// Writes every byte, retrying short and interrupted writes; false at the first failure.
bool WriteAll(int fd, std::string_view bytes);

/// Closes a descriptor of OpenOwnerOnly; false when the system reports a failure.
bool CloseFile(int fd);

/// Puts `bytes` in place of the file at `path` in one rename, through a flushed owner-only temporary
/// file beside it. False when it cannot (also for an existing file its owner made read-only); the file
/// is then as it was and no temporary file is left.
bool ReplaceAtomically(const std::string& path, std::string_view bytes);

} // namespace core
