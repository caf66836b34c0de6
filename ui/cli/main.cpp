#include <hidapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Platform.h"

int main(int argc, char** argv) {
    ravavu::cli::CatchStopRequests();
    ravavu::cli::PrepareOutput();
    const std::vector<std::string> args = ravavu::cli::Arguments(argc, argv);
    const ravavu::cli::Environment env{std::cout, std::cerr, ravavu::cli::StopRequested};
    int status = ravavu::cli::Run(args, env);
    (void)hid_exit();
    // The last of the output may fail only now (a full disk, a file system that reports late):
    // never a silent success.
    if (!ravavu::cli::CloseOutput() && status == ravavu::cli::kExitOk) {
        std::cerr << "ravavu-cli: the output could not be written\n";
        status = ravavu::cli::kExitFailure;
    }
    ravavu::cli::RestoreOutput();
    ravavu::cli::StopHandled();
    return status;
}
