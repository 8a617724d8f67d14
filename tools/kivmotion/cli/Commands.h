// The kivmotion command-line tool: one sub-command per job on KivMotion files.
//
// Every sub-command declares its command line with CLI11 (SubCommand.h) and
// is listed once in the table of Commands.cpp. Sub-commands
// print their results to standard output; the run-time's own console lines
// (loader and texture messages) go to standard error while a sub-command
// loads, so that what it prints can be parsed.
#pragma once

#include <string>
#include <vector>

// Exit statuses shared by every sub-command.
constexpr int EXIT_OK = 0;           // the job was done
constexpr int EXIT_LOAD_FAILED = 1;  // the file did not load
constexpr int EXIT_FAILED = 1;       // the job failed otherwise (output not written, ...)
constexpr int EXIT_USAGE = 2;        // the command line was wrong; usage printed

// The whole command line without the program name: dispatches on the first
// argument. No sub-command, an unknown one or "--help" prints the usage.
int RunKivmotion(const std::vector<std::string>& args);

// Run first in the process: a standard stream the caller closed is reopened
// on /dev/null, so that no file the tool opens takes its number. Standard
// output is reopened read-only, so that writing to it still fails (and is
// reported at the end); the run-time's lines on a closed standard error are
// discarded.
void ReserveStandardStreams();

// Run last: flushes standard output. When anything the tool printed could not
// be written (a full disk, a closed pipe or stream), says so on standard
// error and turns a successful status into 1; other statuses stay.
int FinishStandardOutput(int status);
