// Stands in for a downloaded installer: writes its arguments, one a line, to the file named by
// the environment variable TOLVAREN_INSTALLER_RECORD, then ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tarp/os_windows.hpp"

int wmain(int argc, wchar_t** argv) {
  const wchar_t* record = _wgetenv(L"TOLVAREN_INSTALLER_RECORD");
  if (!record) return 2;
  std::ofstream out(std::filesystem::path(std::wstring(record) + L".part"), std::ios::binary);
  for (int i = 1; i < argc; ++i) out << tarp::os::narrow(argv[i]) << "\n";
  out.close();
  // Renamed when complete, so a reader never sees half a record.
  return _wrename((std::wstring(record) + L".part").c_str(), record) == 0 ? 0 : 3;
}
