// Starting a program of this build from a test. In a cross-built leg the target's programs
// run under the leg's emulator (qemu-user), which the host cannot start them without: the
// command then begins with the emulator's words (ZR_TEST_EMULATOR, set by the test build).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef ZR_TEST_EMULATOR
#define ZR_TEST_EMULATOR ""
#endif

namespace zr_test {

// The command that runs argv (a target program and its arguments) on this machine.
inline std::vector<std::string> target_command(std::vector<std::string> argv) {
    std::vector<std::string> command;
    std::istringstream words(ZR_TEST_EMULATOR);
    for (std::string word; words >> word;) command.push_back(word);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

}  // namespace zr_test
