// sonavirex-cli: the headless tool. One command line for the tool and every
// verb; the verb chosen runs with the options it was given.

#include "platform/folders.h"
#include "storage/container/container_locator.h"
#include "tools/cli/analyze_command.h"
#include "tools/cli/command_line.h"
#include "tools/cli/container_commands.h"
#include "tools/cli/devices_command.h"
#include "tools/cli/export_command.h"
#include "tools/cli/firmware_command.h"
#include "tools/cli/flash_config_command.h"
#include "tools/cli/hardware_commands.h"
#include "tools/cli/live_command.h"
#include "tools/cli/recover_command.h"
#include "tools/cli/scene_command.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    using namespace sonavirex::cli;
    // Each options object is a local of main, created before the parse. Its verb stores into it
    // during the parse, and it stays alive until the chosen run function returns.
    CommandLine line;
    SceneOptions scene;
    const CLI::App& scene_verb = addSceneVerb(line, scene);
    LiveOptions live;
    const CLI::App& live_verb = addLiveVerb(line, live);
    AnalyzeOptions analyze;
    const CLI::App& analyze_verb = addAnalyzeVerb(line, analyze);
    ExportOptions export_options;
    const CLI::App& export_verb = addExportVerb(line, export_options);
    RecoverOptions recover;
    const CLI::App& recover_verb = addRecoverVerb(line, recover);
    PackOptions pack;
    const CLI::App& pack_verb = addPackVerb(line, pack);
    UnpackOptions unpack;
    const CLI::App& unpack_verb = addUnpackVerb(line, unpack);
    InfoOptions info;
    const CLI::App& info_verb = addInfoVerb(line, info);
    DevicesOptions devices;
    const CLI::App& devices_verb = addDevicesVerb(line, devices);
    UdevRuleOptions udev_rule;
    const CLI::App& udev_rule_verb = addUdevRuleVerb(line, udev_rule);
    const CLI::App& reset_verb = addResetVerb(line);
    FlashConfigOptions flash_config;
    const CLI::App& flash_config_verb = addFlashConfigVerb(line, flash_config);
    CompactOptions compact;
    const CLI::App& compact_verb = addCompactVerb(line, compact);
    FirmwareOptions firmware;
    const CLI::App& firmware_verb = addFirmwareVerb(line, firmware);
    // When the parse yields an exit code, main returns that code and no verb runs.
    if (const std::optional<int> exit_code = line.parse(argc, argv)) {
        return *exit_code;
    }
    // The verbs are tested in the order they were added. The first one parsed runs, and its result
    // is the process exit code.
    if (scene_verb.parsed()) {
        return runSceneCommand(scene);
    }
    if (live_verb.parsed()) {
        return runLiveCommand(live);
    }
    if (analyze_verb.parsed()) {
        // analyze and export register the container locator on the process's cache folder before
        // they run; no other verb does.
        sonavirex::storage::registerContainerLocator(sonavirex::platform::processFolders().cache);
        return runAnalyzeCommand(analyze);
    }
    if (export_verb.parsed()) {
        sonavirex::storage::registerContainerLocator(sonavirex::platform::processFolders().cache);
        return runExportCommand(export_options);
    }
    if (recover_verb.parsed()) {
        return runRecoverCommand(recover);
    }
    if (pack_verb.parsed()) {
        return runPackCommand(pack);
    }
    if (unpack_verb.parsed()) {
        return runUnpackCommand(unpack);
    }
    if (info_verb.parsed()) {
        return runInfoCommand(info);
    }
    if (devices_verb.parsed()) {
        return runDevicesCommand(devices);
    }
    if (udev_rule_verb.parsed()) {
        return runUdevRuleCommand(udev_rule);
    }
    if (reset_verb.parsed()) {
        return runResetCommand();
    }
    if (flash_config_verb.parsed()) {
        return runFlashConfigCommand(flash_config);
    }
    if (compact_verb.parsed()) {
        return runCompactCommand(compact);
    }
    if (firmware_verb.parsed()) {
        return runFirmwareCommand(firmware);
    }
    // No verb was parsed, so main returns the usage exit code.
    return kExitUsage;
}
