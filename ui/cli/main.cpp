#include <hidapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Platform.h"

int main(int argc, char** argv) {
    ravavu::cli::CatchStopRequests();
    ravavu::cli::PrepareOutput();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ravavu::cli::Environment env{std::cout, std::cerr, ravavu::cli::StopRequested};
    const int status = ravavu::cli::Run(args, env);
    (void)hid_exit();
    ravavu::cli::RestoreOutput();
    ravavu::cli::StopHandled();
    return status;
}
