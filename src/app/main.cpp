// tolvane-server: the program body.
#include "app/InterfaceModeUnit.h"
#include "app/MainFormUnit.h"
#include "app/ProgramUnit.h"
#include "core/ExecutableDirectoryUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/DoorlockSimulatorUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberSimulatorUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/OptionFormUnit.h"
#include "police/RoutonPoliceUnit.h"

#include <QApplication>

#include <iostream>
#include <memory>

// Usage and version requests and database creation return before any module is initialized; every
// other run initializes modules, builds the mode's device, serves headless or in a window, and
// then tears down in reverse order.
int main(int argc, char* argv[]) {
    // argv + 1 skips the program name, because ParseCommandLine takes only the arguments after it.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    std::optional<app::TCommandLine> line = app::ParseCommandLine(arguments, error);
    if (!line) {
        std::cerr << "tolvane-server: " << error << "\n\n" << app::Usage();
        // A bad option exits with 2, which keeps it apart from the 1 used for a failure at run
        // time.
        return 2;
    }
    if (line->Help) {
        std::cout << app::Usage();
        return 0;
    }
    if (line->Version) {
        std::cout << "tolvane-server " << app::VersionText() << "\n";
        return 0;
    }
    // This is done before modules, devices or the toolkit exist, because RunHeadless needs the
    // block in place before any thread starts.
    if (line->Headless)
        app::BlockStopSignals();

    const std::string directory = core::ExecutableDirectory();
    // Database creation stands alone: it exits with 0 whether the file was created or already
    // existed, and with 1 on an exception, without initializing the modules.
    if (line->InitDatabase) {
        const std::string path = doorlock::DatabaseFileName(directory);
        try {
            if (doorlock::CreateDatabase(path) == doorlock::TCreateDatabaseResult::Created)
                std::cout << "Created " << path << " with tables T_Room and T_IssueCardRecord.\n";
            else
                std::cout << path << " already exists; left unchanged.\n";
            return 0;
        } catch (const std::exception& failure) {
            std::cerr << "tolvane-server: " << failure.what() << std::endl;
            return 1;
        }
    }
    // The modules are initialized before any device is constructed, and they are finalized only
    // after the devices are gone.
    app::InitializeModules(directory);

    // The mode's device, owned here for the whole run; the slots only refer to it.
    std::unique_ptr<police::TBasePolice> reader;
    std::unique_ptr<doorlock::TBaseDoorlock> encoder;
    std::unique_ptr<member::TBaseMember> memberDevice;
    // Police mode always gets a reader. Member and doorlock modes get a simulator only with
    // --device simulator; otherwise their pointer stays null, and the entry routine then leaves
    // the mode's slot untouched.
    if (line->Mode == app::PoliceMode)
        reader = std::make_unique<police::TRoutonPolice>(line->ReaderLibrary, directory,
                                                         police::ExecuteOptionForm);

    if (line->Mode == app::MemberMode && line->Simulator)
        memberDevice = std::make_unique<member::TMemberSimulator>(directory);

    if (line->Mode == app::DoorlockMode && line->Simulator)
        encoder = std::make_unique<doorlock::TDoorlockSimulator>(directory);

    int exitCode = 0;
    bool workersStopped = true;
    try {
        if (line->Headless) {
            // Any mode value other than doorlock or member falls through to police.
            switch (line->Mode) {
            case app::DoorlockMode:
                app::EnterDoorlockInterface(encoder.get());
                break;
            case app::MemberMode:
                app::EnterMemberInterface(memberDevice.get());
                break;
            default:
                app::EnterPoliceInterface(reader.get());
                break;
            }
            exitCode = app::RunHeadless(workersStopped);
        } else {
            // The QApplication exists only in a windowed run and lives only as long as this block,
            // so it is gone before the devices are reset.
            QApplication application(argc, argv);
            switch (line->Mode) {
            case app::DoorlockMode:
                workersStopped = app::RunDoorlockInterface(encoder.get());
                break;
            case app::MemberMode:
                workersStopped = app::RunMemberInterface(memberDevice.get());
                break;
            default:
                workersStopped = app::RunPoliceInterface(reader.get());
                break;
            }
        }
    } catch (const std::exception& failure) {
        std::cerr << "tolvane-server: " << failure.what() << std::endl;
        exitCode = 1;
    }

    if (!workersStopped) {
        // Workers still running may use the devices: leave them alive until the process ends.
        (void)reader.release(), (void)encoder.release(), (void)memberDevice.release();
    }
    // After the releases above, these resets see null and destroy nothing. Otherwise the devices
    // are destroyed here, before FinalizeModules.
    reader.reset();
    encoder.reset();
    memberDevice.reset();
    // FinalizeModules gets the same flag, so it frees nothing while workers may still be running.
    app::FinalizeModules(workersStopped);
    return exitCode;
}
