// tolvane-server: the program body. Parses the command line, builds the services context with the
// mode's device, and runs the mode with its window or headless.
#include "gui/MainFormUnit.h"
#include "gui/police/OptionFormUnit.h"
#include "program/ModeTableUnit.h"
#include "program/ProgramUnit.h"
#include "program/ServiceUnit.h"
#include "program/ServicesUnit.h"

#include <QApplication>

#include <iostream>
#include <memory>

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    std::optional<program::TCommandLine> line = program::ParseCommandLine(arguments, error);
    if (!line) {
        std::cerr << "tolvane-server: " << error << "\n\n" << program::Usage();
        return 2;
    }
    if (line->Help) {
        std::cout << program::Usage();
        return 0;
    }
    if (line->Version) {
        std::cout << "tolvane-server " << program::VersionText() << "\n";
        return 0;
    }
    if (line->InstallService || line->UninstallService || line->Service)
        return program::RunServiceCommand(*line, std::cout, std::cerr);
    if (line->Headless)
        program::BlockStopSignals();

    const std::optional<std::string> folder = program::UseDataDirectory(*line, std::cerr);
    if (!folder)
        return 1;
    const std::string& directory = *folder;
    if (line->InitDatabase)
        return program::InitDatabase(directory, std::cout, std::cerr);
    if (line->CopyDatabase)
        return program::CopyDatabase(directory, std::cout, std::cerr);

    // Workers that outlive the stop wait hold the services through the listener's handler, so
    // nothing they use is freed when this reference goes.
    std::shared_ptr<program::TServices> services = program::BuildServices(directory);
    program::ApplyCommandLine(*line, *services);
    const program::TModeDescriptor& mode = *line->Mode;
    program::TDeviceChoice choice;
    choice.Simulator = line->Simulator;
    choice.DevicePath = line->DevicePath;
    choice.ReaderLibrary = line->ReaderLibrary;
    choice.ReaderDialog = police::ExecuteOptionForm;
    services->Device = mode.CreateDevice(choice, *services);

    try {
        if (line->Headless)
            return program::RunHeadless(mode, services);
        QApplication application(argc, argv);
        gui::RunMainWindow(mode, services);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "tolvane-server: " << failure.what() << std::endl;
        return 1;
    }
}
