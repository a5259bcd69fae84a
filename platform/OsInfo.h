// The operating system's name and version and the computer's name, as the
// program reports them to the cloud service.
#pragma once

#include <string>

namespace platform {

// PRETTY_NAME of os-release (else NAME), else the kernel's name.
std::string OsName(const std::string& osReleasePath = "/etc/os-release");
// VERSION_ID of os-release followed by a blank and the kernel release, or the
// kernel release alone when os-release has no version.
std::string OsVersion(const std::string& osReleasePath = "/etc/os-release");
// The host name; empty when it cannot be read.
std::string HostName();

}  // namespace platform
