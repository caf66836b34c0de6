// ravavu-cli-docs: writes the command line's manual page and bash completion from its command
// table at build time, so that neither can drift from what the program accepts.
//   ravavu-cli-docs PAGE_TEMPLATE PAGE COMPLETION
// The page template holds the line "{{SYNOPSIS}}" where the synopsis goes.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Commands.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::cerr << "ravavu-cli-docs: cannot write " << path << '\n';
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: ravavu-cli-docs PAGE_TEMPLATE PAGE COMPLETION\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) {
        std::cerr << "ravavu-cli-docs: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::string text = page.str();
    const std::string marker = "{{SYNOPSIS}}\n";
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        std::cerr << "ravavu-cli-docs: " << argv[1] << " has no line {{SYNOPSIS}}\n";
        return 1;
    }
    text.replace(at, marker.size(), ravavu::cli::ManualSynopsis());
    const bool ok = Write(argv[2], text) && Write(argv[3], ravavu::cli::BashCompletion());
    return ok ? 0 : 1;
}
