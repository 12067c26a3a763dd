// orielux: a procedural stained-glass window in a stone wall, through a day.

#include <cstdio>
#include <string>
#include <vector>

#include "app/glass_command.h"
#include "app/options.h"
#include "app/stone_command.h"

int main(int argc, char** argv) {
    using namespace orielux;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseCommandLine(args);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "orielux: %s\n%s", error->message.c_str(), usageText());
        return 1;
    }
    const Config& config = std::get<Config>(parsed);
    if (config.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (config.version) {
        std::puts(versionText().c_str());
        return 0;
    }
    if (config.command == Command::stone) return runStone(config);
    if (config.command == Command::glass) return runGlass(config);
    std::fprintf(stderr, "orielux: this command is not available in this build yet\n");
    return 1;
}
