#include "program/ServicesUnit.h"

#include "modes/doorlock/DoorlockRecordManagerUnit.h"

namespace program {

std::unique_ptr<doorlock::TRecordStore> CreateRecordStore(const std::string& directory, core::TLogFile& log) {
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
    services->Store = CreateRecordStore(directory, *services->Log);
    services->Store->Open();
    return services;
}

} // namespace program
