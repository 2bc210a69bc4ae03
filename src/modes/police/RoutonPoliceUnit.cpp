#include "modes/police/RoutonPoliceUnit.h"

#include "core/LogFileUnit.h"
#include "core/TextCodecUnit.h"
#include "core/TrimUnit.h"
#include "modes/police/OptionUnit.h"

#include <cstring>

namespace police {

namespace {

/// A buffer's text: the bytes before the first zero (all of them when there is none), without the
/// bytes of value 32 or less at either end.
std::string FieldText(const char (&field)[SdtapiFieldSize]) {
    const void* zero = std::memchr(field, 0, SdtapiFieldSize);
    std::size_t end =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : SdtapiFieldSize;
    return core::Trim(std::string_view(field, end));
}

/// Up to `count` bytes from `position`; nothing when the text is shorter.
std::string Part(const std::string& text, std::size_t position, std::size_t count) {
    return position < text.size() ? text.substr(position, count) : std::string();
}

/// Calls CloseComm when the exchange ends, whatever happened in it.
struct TCloseComm {
    const TSdtapi& Functions;
    ~TCloseComm() { Functions.CloseComm(); }
};

} // namespace

std::unique_ptr<TGuest> GuestFromFields(const char (&fields)[SdtapiFieldCount][SdtapiFieldSize]) {
    static const std::string male = core::Ansi(u"男");
    auto guest = std::make_unique<TGuest>();
    guest->Name = FieldText(fields[0]);
    guest->GenderID = FieldText(fields[1]) == male ? "0" : "1";
    guest->Nationality = FieldText(fields[2]);
    const std::string birth = FieldText(fields[3]);
    guest->Birthday = Part(birth, 0, 4) + "-" + Part(birth, 4, 2) + "-" + Part(birth, 6, 2);
    guest->IdCardNo = FieldText(fields[4]);
    guest->Address = FieldText(fields[5]);
    return guest;
}

TRoutonPolice::TRoutonPolice(std::string libraryFile, std::string directory, TOption& port,
                             core::TLogFile& log, TConfigureDialog configureDialog)
    : Port(port), Log(log), LibraryFile(std::move(libraryFile)), Directory(std::move(directory)),
      ConfigureDialog(std::move(configureDialog)) {}

TRoutonPolice::TRoutonPolice(const TSdtapi& functions, TOption& port, core::TLogFile& log)
    : Port(port), Log(log), GivenFunctions(functions) {}

TRoutonPolice::~TRoutonPolice() = default;

std::string TRoutonPolice::Name() const {
    return LibraryFile.empty() ? std::string(DefaultSdtapiName()) : LibraryFile;
}

void TRoutonPolice::Configure() {
    if (ConfigureDialog)
        ConfigureDialog(Port);
}

const TSdtapi* TRoutonPolice::Bind() {
    if (GivenFunctions)
        return &*GivenFunctions;
    if (!Library) {
        const std::string file = LibraryFile.empty() ? DefaultSdtapiFile(Directory) : LibraryFile;
        std::string error;
        Library = TSdtapiLibrary::Load(file, error);
        if (!Library) {
            Log.Write(core::Ansi(u"读卡器库加载失败: ") + file + " (" + error + ")");
            return nullptr;
        }
    }
    return &Library->Functions();
}

int TRoutonPolice::OpenAutoPort(const TSdtapi& functions, std::string& failedName) {
    if (FoundPort) {
        const int opened = functions.InitComm(FoundPort->Number);
        if (opened != 1) {
            // The reader may have moved: this read goes on as for any port that did not open, the
            // next one searches again.
            failedName = FoundPort->Name;
            FoundPort.reset();
        }
        return opened;
    }
    for (const TReaderPort& port : SearchedPorts) {
        if (functions.InitComm(port.Number) == 1) {
            FoundPort = port;
            Log.Write(core::Ansi(u"读卡器端口: ") + std::string(port.Name));
            return 1;
        }
        // A half-opened port must not stay claimed while the next one is tried.
        functions.CloseComm();
    }
    return 0;
}

std::unique_ptr<TGuest> TRoutonPolice::ReadCard() {
    std::lock_guard guard(Lock);
    const TSdtapi* functions = Bind();
    if (!functions)
        return nullptr;

    // One snapshot of the port, so that the number used and the name logged agree.
    const std::string portName = Port.PortName();
    std::string failedName = portName;
    const int opened = portName == AutoPortName ? OpenAutoPort(*functions, failedName)
                                                : functions->InitComm(PortNumberOf(portName));
    TCloseComm close{*functions};
    if (opened != 1)
        Log.Write(core::Ansi(u"端口打开失败: ") + failedName);
    functions->Authenticate();

    char fields[SdtapiFieldCount][SdtapiFieldSize] = {};
    const int read = functions->ReadBaseInfos(fields[0], fields[1], fields[2], fields[3], fields[4],
                                              fields[5], fields[6], fields[7], fields[8]);
    if (read != 1) {
        Log.Write(core::Ansi(u"读卡内信息失败: "));
        return nullptr;
    }
    return GuestFromFields(fields);
}

} // namespace police
