#pragma once
// The services context: everything a run shares, built once by start-up and handed to the request
// handler, the windows and the headless runner. Nothing here is process-wide: tests build their own.
#include "core/DeviceUnit.h"
#include "core/LogFileUnit.h"
#include "core/SysOptionUnit.h"
#include "modes/doorlock/RecordStoreUnit.h"
#include "modes/police/OptionUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace program {

/// Held through a std::shared_ptr: the listener's handler keeps one, so workers that outlive the
/// stop wait never use a freed object. Members are destroyed in reverse order: the device, the record
/// store, then the log.
class TServices {
public:
    /// The data folder: Option.ini, the daily log, Client.mdb and the devices' settings, with its
    /// trailing separator.
    std::string Directory;
    /// The executable's folder, with its trailing separator: where a driver library named by a
    /// relative path, and the reader library, are looked for.
    std::string ProgramDirectory;
    std::unique_ptr<police::TOption> ReaderPort;
    std::unique_ptr<core::TLogFile> Log;
    std::unique_ptr<core::TSysOption> Options;
    std::unique_ptr<doorlock::TRecordStore> Store;
    /// The mode's device; null leaves the slot empty.
    std::unique_ptr<core::TDevice> Device;
    /// What start-up has to say about the device (code page 936): the driver library that was loaded,
    /// or why none could be; empty for nothing to say. Shown as a memo line.
    std::string DeviceReport;
    /// DeviceReport is a failure: headless, it also goes to standard error.
    bool DeviceFailed = false;
    /// Requests handed to the mode's handler since start, from every front end.
    std::atomic<std::uint64_t> RequestsServed{0};

    /// The device as the mode's own interface; null when the slot is empty or holds another kind.
    template <class T> T* DeviceAs() const { return dynamic_cast<T*>(Device.get()); }
};

/// Start-up, in this order: Option.ini read once; the reader port option and the options loaded from
/// it around the daily log (what was wrong with the file then reported: ReportOptionsProblem); the
/// record store (opened; a failure is logged). All for files in the data folder `directory`; no device
/// yet.
std::shared_ptr<TServices> BuildServices(const std::string& directory);

/// Tells what Load found wrong with the options file (TSysOption::LoadProblem), if anything: one log
/// entry and one line on `errors`.
void ReportOptionsProblem(const core::TSysOption& options, core::TLogFile& log, std::ostream& errors);

/// The record store the options choose, not opened yet: the PostgreSQL database DoorlockDatabase names,
/// or Client.mdb in `directory` when it is empty. Its failures go to `log`.
std::unique_ptr<doorlock::TRecordStore>
CreateRecordStore(const std::string& directory, const core::TSysOption& options, core::TLogFile& log);

} // namespace program
