// Secrets for the tools: passwords and the cipher key come from files, the environment or a
// terminal prompt, never from a command-line argument (which any user sees in the process
// list), and are wiped from memory once handed on.
#pragma once

#include <cstdint>
#include <string>

namespace zr_tools {

// The first line of the file, without its line end. False with a reason when the file
// cannot be read or the line is empty.
bool read_secret_file(const std::string &path, std::string &secret, std::string &reason);

// A 16-byte cipher key: a file holding exactly 16 characters (a line end after them is
// allowed).
bool read_key_file(const std::string &path, uint8_t key[16], std::string &reason);

// Asks on the controlling terminal with echo off. False without a terminal.
bool prompt_secret(const char *prompt, std::string &secret);

// Overwrites the value of an environment variable in place and removes it, so that it
// shows neither in the environment nor in a later copy of it.
void scrub_environment(const char *name);

// Overwrites memory in a way the compiler keeps.
void wipe(void *data, size_t size);
void wipe(std::string &text);

}  // namespace zr_tools
