// What the update road does differently on each system: the manifest keys of this system, the
// package's file while it arrives and is checked, how a checked package becomes the installer,
// the installer's arguments, and how the installer is started. One file per system
// (installer_linux.cpp here; the Windows one starts an NSIS installer and ends the process).
#pragma once

#include <cstddef>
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

// The fixed name of the package's file inside its private folder while it arrives and is
// checked: a name the system does not run.
std::string package_file_name();

// The fixed name of the installer file inside its private folder.
std::string installer_file_name();

// The package's file while it arrives: a new file that only this user can change, never made
// through an existing name or a link, and not executable. Closed when it goes.
class PackageWriter {
 public:
  static Result<PackageWriter, UpdaterError> create(const std::filesystem::path& path);
  PackageWriter(PackageWriter&& other) noexcept;
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;
  PackageWriter& operator=(PackageWriter&&) = delete;
  ~PackageWriter();

  Result<Unit, UpdaterError> write(std::span<const std::uint8_t> bytes);
  // Closes the file (once; later calls do nothing); an error when its bytes may not all
  // have reached it.
  Result<Unit, UpdaterError> finish();

 private:
  PackageWriter(std::filesystem::path path, std::intptr_t handle);
  std::filesystem::path path_;
  std::intptr_t handle_;  // A file descriptor or a HANDLE; -1 when closed.
};

// A file's bytes mapped read-only, for a check that needs them all at once; unmapped when it
// goes. The pages are the file's own, which the system can drop and read again at will.
class MappedFile {
 public:
  static Result<MappedFile, UpdaterError> map(const std::filesystem::path& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Makes the verified package at `package` the installer that the system starts (executable,
// under the installer's name) and gives the installer's path.
Result<std::filesystem::path, UpdaterError> make_installer(const std::filesystem::path& package);

// The installer's arguments for the configured mode, followed by the configured extra ones.
std::vector<std::string> installer_arguments(const UpdaterSettings::Windows& settings);

// Starts the installer at `path`; see InstallerLauncher.
Result<Unit, UpdaterError> launch_installer(const std::string& path,
                                            const std::vector<std::string>& args);

}  // namespace tarp::updater_system
