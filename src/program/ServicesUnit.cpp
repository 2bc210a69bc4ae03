/*
 * Builds the context a run shares from one data folder: the options file, the log, the reader port
 * option and the record store. The record store is a PostgreSQL one or the Client.mdb file,
 * depending on an option.
 */
#include "program/ServicesUnit.h"

#include "core/ExecutableDirectoryUnit.h"
#include "core/IniFileUnit.h"
#include "core/TrimUnit.h"
#include "modes/doorlock/DoorlockRecordManagerUnit.h"
#include "modes/doorlock/PostgresRecordStoreUnit.h"

#include <iostream>

namespace program {

std::unique_ptr<doorlock::TRecordStore>
CreateRecordStore(const std::string& directory, const core::TSysOption& options, core::TLogFile& log) {
    // Only blanks around the option are ignored. A value of nothing but blanks selects the file
    // store in the data folder.
    if (!core::Trim(options.DoorlockDatabase).empty())
        return std::make_unique<doorlock::TPostgresRecordStore>(log, core::Trim(options.DoorlockDatabase));
    return std::make_unique<doorlock::TDoorlockRecordManager>(log, doorlock::DatabaseFileName(directory));
}

void ReportOptionsProblem(const core::TSysOption& options, core::TLogFile& log, std::ostream& errors) {
    if (options.LoadProblem.empty())
        return;
    log.Write(options.LoadProblem);
    errors << "tolvane-server: " << options.LoadProblem << std::endl;
}

std::shared_ptr<TServices> BuildServices(const std::string& directory) {
    auto services = std::make_shared<TServices>();
    services->Directory = directory;
    services->ProgramDirectory = core::ExecutableDirectory();
    // Read once for both of its readers; what was wrong with it is told once the log is there.
    const core::TIniFile optionsFile = core::TIniFile::Snapshot(directory + "Option.ini");
    services->ReaderPort = std::make_unique<police::TOption>(optionsFile.FileName);
    services->ReaderPort->Load(optionsFile);
    // The log exists before the options are reported on, so ReportOptionsProblem below has
    // somewhere to write.
    services->Log = std::make_unique<core::TLogFile>(core::DailyLogFileName(directory));
    services->Options = std::make_unique<core::TSysOption>(optionsFile.FileName);
    services->Options->Load(optionsFile);
    // The log applies its options only after Load has filled them.
    services->Log->ApplyOptions(*services->Options);
    // In this path, problems with the options file go to standard error.
    ReportOptionsProblem(*services->Options, *services->Log, std::cerr);
    services->Store = CreateRecordStore(directory, *services->Options, *services->Log);
    services->Store->Open();
    return services;
}

} // namespace program
