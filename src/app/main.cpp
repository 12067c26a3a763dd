// orielux: a procedural stained-glass window in a stone wall, through a day.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/glass_command.h"
#include "app/options.h"
#include "app/picture_commands.h"
#include "app/saver_command.h"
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
    // The first window's palette, for every scene this process makes.
    if (config.palette) ::setenv("ORIELUX_PALETTE", std::to_string(*config.palette).c_str(), 1);
    switch (config.command) {
    case Command::saver: return runSaver(config);
    case Command::still: return runStill(config);
    case Command::record: return runRecord(config);
    case Command::glass: return runGlass(config);
    case Command::stone: return runStone(config);
    }
    return 1;
}
