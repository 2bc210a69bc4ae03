// tolvane-server for builds without the window (the Windows cross build): the command line of
// src/main.cpp, always headless. --init-database and --copy-database work as there.
#include "program/ProgramUnit.h"
#include "program/ServiceUnit.h"

#include <iostream>

int main(int argc, char* argv[]) {
    // argv[0], the program name, is left out of the parsed arguments.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    std::optional<program::TCommandLine> line = program::ParseCommandLine(arguments, error);
    if (!line) {
        // Usage errors exit with 2 and print the error followed by the usage text.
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
    // Service commands are handled before any data directory is chosen.
    if (line->InstallService || line->UninstallService || line->Service)
        return program::RunServiceCommand(*line, std::cout, std::cerr);
    // Only a real run needs --headless; the database commands work without it.
    const bool runs = !line->InitDatabase && !line->CopyDatabase;
    if (runs && !line->Headless) {
        std::cerr << "tolvane-server: this build has no window; start it with --headless" << std::endl;
        return 2;
    }
    // Stop signals are blocked only for a real run, not for the database commands.
    if (runs)
        program::BlockStopSignals();

    try {
        const std::optional<std::string> folder = program::UseDataDirectory(*line, std::cerr);
        // UseDataDirectory has already reported its own failure to cerr.
        if (!folder)
            return 1;
        const std::string& directory = *folder;
        if (line->InitDatabase)
            return program::InitDatabase(directory, std::cout, std::cerr);
        if (line->CopyDatabase)
            return program::CopyDatabase(directory, std::cout, std::cerr);
        return program::ServeHeadless(*line, directory);
    } catch (const std::exception& failure) {
        std::cerr << "tolvane-server: " << failure.what() << std::endl;
        return 1;
    }
}
