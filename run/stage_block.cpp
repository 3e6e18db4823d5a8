/*
 * Applies the command line to one stage block, overriding what the configuration file wrote. Each
 * helper handles one member, and struct members are checked for their type before they are
 * changed.
 */
#include "stage_block.h"

#include <string>

#include "cNameSpace.h"
#include "err.h"
#include "psv.h"
#include "run_options.h"

namespace {

// The struct member `name` of the block; "<name> must be a struct" otherwise.
psv& struct_member(psv& block, const char* name) {
    psv& member = block[name];
    if (member.type() != Struct)
        err("%s", ("stage block member [" + std::string(name) + "] must be a struct").c_str());
    return member;
}

void adjust_load(psv& block) {
    // A block without "load" gets one even when no input file was given; its name is then empty.
    if (!block.isFound("load")) {
        psv load;
        load.init(Struct);
        load.declare("name", inputFileName, true);
        block.declare("load", load.rNs(), true);
        return;
    }
    if (inputFileName.empty()) return;
    psv& load = struct_member(block, "load");
    // The old name has to go first, since declaring an existing member throws.
    load.remove("name", false);
    load.declare("name", inputFileName, true);
}

void adjust_export(psv& block) {
    // Removed before the option is looked at, so an "export" written in the file never takes
    // effect.
    block.remove("export", false);
    if (exportFileName.empty()) return;
    psv exportBlock;
    exportBlock.init(Struct);
    exportBlock.declare("name", exportFileName, true);
    block.declare("export", exportBlock.rNs(), true);
}

void adjust_sender(psv& block) {
    if (port == 0 || !block.isFound("sender")) return;
    psv& sender = struct_member(block, "sender");
    const psv* senderPort = sender.rNs().lookup("port");
    // Checked before the write below, which needs an existing Int member; -port replaces a port
    // but does not add one.
    if (senderPort == nullptr || senderPort->type() != Int) {
        err("%s", "stage block member [sender] needs an int \"port\" for -port");
    }
    sender["port"].rInt() = port;
}

void adjust_app_path(psv& block) {
    block.remove("AppPath", false);
    block.declare("AppPath", sAppPath, true);
}

}  // namespace

void adjust_stage_block(psv& block) {
    adjust_load(block);
    adjust_export(block);
    adjust_sender(block);
    adjust_app_path(block);
}
