#include "program/ServicesUnit.h"

#include "core/TrimUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/PostgresRecordStoreUnit.h"

namespace program {

std::unique_ptr<doorlock::TRecordStore>
CreateRecordStore(const std::string& directory, const core::TSysOption& options, core::TLogFile& log) {
    if (!core::Trim(options.DoorlockDatabase).empty())
        return std::make_unique<doorlock::TPostgresRecordStore>(log, core::Trim(options.DoorlockDatabase));
    return std::make_unique<doorlock::TDoorlockRecordManager>(log, doorlock::DatabaseFileName(directory));
}

std::shared_ptr<TServices> BuildServices(const std::string& directory) {
    auto services = std::make_shared<TServices>();
    services->Directory = directory;
    services->ReaderPort = std::make_unique<police::TOption>(directory + "Option.ini");
    services->ReaderPort->Load();
    services->Log = std::make_unique<core::TLogFile>(core::DailyLogFileName(directory));
    services->Options = std::make_unique<core::TSysOption>(directory + "Option.ini");
    services->Options->Load();
    services->Log->ApplyOptions(*services->Options);
    services->Store = CreateRecordStore(directory, *services->Options, *services->Log);
    services->Store->Open();
    return services;
}

} // namespace program
