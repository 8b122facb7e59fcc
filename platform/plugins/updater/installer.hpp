// What the update road does differently on each system: the manifest keys of this system, the
// installer's file name and arguments, and how the installer is started. One file per system
// (installer_linux.cpp here; the Windows one starts an NSIS installer and ends the process).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tarp/plugins/updater.hpp"

namespace tarp::updater_system {

// The manifest's "platforms" keys for this system, most specific first.
std::vector<std::string> update_targets();

// Makes a new folder of this user's own in the system's temporary folder, for the installer.
Result<std::filesystem::path, UpdaterError> create_installer_folder();

// Writes the installer as a new file that only this user can change, never through an
// existing name or a link.
Result<Unit, UpdaterError> write_installer(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes);

// The fixed name of the installer file inside its private temporary folder.
std::string installer_file_name();

// The installer's arguments for the configured mode, followed by the configured extra ones.
std::vector<std::string> installer_arguments(const UpdaterSettings::Windows& settings);

// Starts the installer at `path`; see InstallerLauncher.
Result<Unit, UpdaterError> launch_installer(const std::string& path,
                                            const std::vector<std::string>& args);

}  // namespace tarp::updater_system
