// Save-data and RomFS work on the host runs without the kernel lock (unless
// RT_ROMFS_LOCKED), timed: a call over 50 ms gets one log line.
#pragma once

#include <functional>
#include <string>

namespace rt::fs {

// Runs operation under the lock policy and logs it when slow; what is the
// operation's word ("read", "mount"), name the service or save folder.
void RunHostCall(const char* what, const std::string& name, const std::function<void()>& operation);

// "fs: slow save-data <what> (<name>): <ms> ms, without the kernel lock"
// when milliseconds is over 50.
void NoteHostCallTime(const char* what, const std::string& name, double milliseconds);

} // namespace rt::fs
