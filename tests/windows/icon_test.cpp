// The default window icon read from a program file's icon group 32512.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "tarp/win32/handles.hpp"
#include "test_support.hpp"
#include "tolvaren/window_icon.hpp"
#include "tolvaren/window_icon_windows.hpp"

namespace {

namespace fs = std::filesystem;
using tolvaren::testing::read_file;

TEST(WindowsIcon, ProgramIconAtThirtyTwoIsTheSourceImageInRgba) {
  // The fixture holds a 32 by 32 image, so the test fails here instead of comparing against an
  // icon of another system size.
  ASSERT_EQ(::GetSystemMetrics(SM_CXICON), 32);
  auto icon = tolvaren::load_default_window_icon();
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096 bytes.
  ASSERT_EQ(icon->rgba.size(), 4096u);
  const std::string expected = read_file(tolvaren::testing::fixture(L"expected-32.rgba"));
  ASSERT_EQ(expected.size(), 4096u);
  EXPECT_EQ(std::string(icon->rgba.begin(), icon->rgba.end()), expected);
}

// Runs a probe program that loads the icon of its own file and gives back its report.
std::string probe(const wchar_t* program) {
  const fs::path out = tolvaren::testing::scratch_folder(L"icon") / L"report.bin";
  // The probe writes its report to the file named by its one argument, and the report is read back
  // after the probe has exited with 0.
  tolvaren::testing::Process process(tolvaren::testing::helper_program(program), {out.wstring()});
  EXPECT_EQ(process.wait(), 0u) << "probe " << program;
  return read_file(out);
}

TEST(WindowsIcon, ProgramWithoutTheIconGroupGivesNoIcon) {
  const std::string report = probe(L"icon_probe_none.exe");
  // rfind at position 0 tests the prefix. The code is an HRESULT made from a Win32 error, so its
  // hex form begins with 8007.
  EXPECT_EQ(report.rfind("error 8007", 0), 0u) << report;
  EXPECT_NE(report.find("LoadImageW failed"), std::string::npos) << report;
}

TEST(WindowsIcon, MonochromeIconIsRefused) {
  EXPECT_EQ(probe(L"icon_probe_monochrome.exe"),
            "error 80070032 monochrome icons are not supported");
}

TEST(WindowsIcon, ColourWithoutAlphaTakesAlphaFromTheMask) {
  const std::string report = probe(L"icon_probe_zero_alpha.exe");
  const std::string header = "ok 32 32\n";
  ASSERT_EQ(report.substr(0, header.size()), header) << report.substr(0, 80);
  const std::string pixels = report.substr(header.size());
  ASSERT_EQ(pixels.size(), 4096u);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Pixels are row-major at 4 bytes each, so pixel (x, y) starts at byte (y × 32 + x) × 4; for
      // example, pixel (1, 2) starts at byte 260.
      const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * 32 + x) * 4;
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
      // The fixture's blue, green, red bytes 10, 20 + y, 200 arrive as red, green, blue.
      ASSERT_EQ(p[0], 200);
      ASSERT_EQ(p[1], 20 + y);
      ASSERT_EQ(p[2], 10);
      // Black (opaque) mask in the left half.
      ASSERT_EQ(p[3], x < 16 ? 255 : 0);
    }
  }
}

TEST(WindowsIcon, BitmapReadOfMoreRowsThanItHasFailsWithTheCount) {
  HDC screen = ::GetDC(nullptr);
  tarp::win32::OwnedBitmap bitmap(::CreateCompatibleBitmap(screen, 4, 4));
  ::ReleaseDC(nullptr, screen);
  ASSERT_TRUE(bitmap);
  auto read = tolvaren::read_bitmap_pixels(bitmap.get(), 4, 4);
  ASSERT_TRUE(read) << read.error().message;
  // 4 × 4 pixels × 4 bytes = 64.
  EXPECT_EQ(read->size(), 64u);

  // Asking for 8 rows of a 4-row bitmap makes GetDIBits copy fewer lines than requested.
  // read_bitmap_pixels turns that short count into an error whose message gives both numbers and
  // whose code is negative.
  auto too_many = tolvaren::read_bitmap_pixels(bitmap.get(), 4, 8);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "GetDIBits copied 4 of 8 scan lines");
  EXPECT_LT(too_many.error().code, 0);
}

}  // namespace
