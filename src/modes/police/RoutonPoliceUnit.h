#pragma once
// The ID-card reader driver over the reader maker's library.
#include "modes/police/BasePoliceUnit.h"
#include "modes/police/OptionUnit.h"
#include "modes/police/SdtapiUnit.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core {
class TLogFile;
}

namespace police {

class TRoutonPolice : public TBasePolice {
public:
    /// Shows the reader port dialog modally for the port option; installed by the window layer (the
    /// engine has no windows).
    using TConfigureDialog = std::function<void(TOption& port)>;

    /// Binds `libraryFile` at the first card read, and again at each read until it loads. An empty
    /// name means the default library: beside the executable in `directory`, else on the library path.
    /// Reads the port from `port` at every read; failures go to `log`.
    TRoutonPolice(std::string libraryFile, std::string directory, TOption& port, core::TLogFile& log,
                  TConfigureDialog configureDialog = {});
    /// Drives the given functions; nothing is loaded.
    TRoutonPolice(const TSdtapi& functions, TOption& port, core::TLogFile& log);
    ~TRoutonPolice() override;

    void Configure() override;
    /// The reader library's file as given, or the default library's name.
    std::string Name() const override;
    /// One whole exchange with the reader (open, authenticate, read, close), never overlapping another;
    /// failures go to the log and give null. For the port name AUTO the port is searched for once and
    /// kept until it no longer opens.
    std::unique_ptr<TGuest> ReadCard() override;

private:
    /// The library's functions, loading the library when it is not loaded yet; null when it cannot be.
    const TSdtapi* Bind();
    /// Opens the port for AUTO: the kept one, else the first of SearchedPorts that opens, which is
    /// kept. What InitComm returned; the name of the failing port goes to `failedName`.
    int OpenAutoPort(const TSdtapi& functions, std::string& failedName);

    std::mutex Lock; // held across a whole exchange
    TOption& Port;
    core::TLogFile& Log;
    const std::string LibraryFile;
    const std::string Directory;
    const TConfigureDialog ConfigureDialog;
    std::unique_ptr<TSdtapiLibrary> Library;
    std::optional<TSdtapi> GivenFunctions;
    std::optional<TReaderPort> FoundPort; // what AUTO found, until it fails to open; under Lock
};

/// The record of one successful read from the library's nine buffers (only the first six are used).
std::unique_ptr<TGuest> GuestFromFields(const char (&fields)[SdtapiFieldCount][SdtapiFieldSize]);

} // namespace police
