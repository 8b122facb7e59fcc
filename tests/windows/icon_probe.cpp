// Loads the default window icon from its own program file and writes the outcome to the file
// named by its one argument: "ok <width> <height>" and the RGBA bytes, or
// "error <code in hex> <message>".
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tolvaren/window_icon.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::ofstream out(std::filesystem::path(argv[1]), std::ios::binary);
  auto icon = tolvaren::load_default_window_icon();
  if (!icon) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(icon.error().code));
    out << "error " << code << " " << icon.error().message;
    return 0;
  }
  out << "ok " << icon->width << " " << icon->height << "\n";
  out.write(reinterpret_cast<const char*>(icon->rgba.data()),
            static_cast<std::streamsize>(icon->rgba.size()));
  return 0;
}
