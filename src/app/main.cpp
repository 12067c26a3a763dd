// SPDX-License-Identifier: MIT
// orielux: a procedural stained-glass window in a stone wall, through a day.

#include <cstdio>
#include <string>
#include <vector>

#include "app/glass_command.h"
#include "app/options.h"
#include "app/picture_commands.h"
#include "app/saver_command.h"
#include "app/settings.h"
#include "app/stone_command.h"

int main(int argc, char** argv) {
    using namespace orielux;
    std::vector<std::string> args(argv + 1, argv + argc);
    // The command line over the config file over the defaults.
    auto parsed = readOptions(args);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "orielux: %s\nTry 'orielux --help' for the commands and options.\n",
                     error->message.c_str());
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
    // The environment, read once, for everything this process makes.
    const Settings settings = readSettings(config);
    sayWhereTheSunIs(settings);
    switch (config.command) {
    case Command::saver: return runSaver(settings);
    case Command::still: return runStill(settings);
    case Command::record: return runRecord(settings);
    case Command::glass: return runGlass(settings);
    case Command::stone: return runStone(settings);
    }
    return 1;
}
