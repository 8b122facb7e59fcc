// The waiting page as the program carries it: its texts and the pieces its behaviour
// rests on. Its behaviour itself is exercised in a real web view by the end-to-end tests.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tarp/assets.hpp"
#include "tolvaren/context.hpp"

namespace {

// Gives the page as text, or an empty string when the asset is missing, so every search in the
// tests then fails.
std::string page() {
  const auto bytes = tarp::read_asset(tolvaren::embedded_asset_table(), "/index.html");
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Texts are searched with their surrounding markup, such as the '>' before and the '<' after, so
// each one must appear as element content.
TEST(WaitingPage, HoldsEveryUserText) {
  const std::string html = page();
  ASSERT_FALSE(html.empty());
  const char* texts[] = {
      "<title>Tolvaren</title>",
      "alt=\"Tolvaren\"",
      "aria-label=\"Đang mở Tolvaren\"",
      ">Chưa kết nối được Tolvaren<",
      ">Kiểm tra mạng của máy. Có mạng trở lại là Tolvaren tự mở tiếp.<",
      ">Thử lại<",
  };
  for (const char* text : texts) EXPECT_NE(html.find(text), std::string::npos) << text;
}

// These are substring searches on the exact source, so any reformatting of the minified CSS, such
// as added spaces or a reordered font list, fails them.
TEST(WaitingPage, DocumentAndStyle) {
  const std::string html = page();
  const char* pieces[] = {
      "<!doctype html>",
      "<html lang=\"vi\">",
      "<meta charset=\"utf-8\">",
      "content=\"width=device-width, initial-scale=1\"",
      "--bg:#0c0c0c",
      "--fg:#f5f5f5",
      "--muted:#a3a3a3",
      "--accent:#c8e0bf",
      "--accent-ink:#0a0a0a",
      "box-sizing:border-box",
      "-webkit-user-select:none",
      "user-select:none",
      "font:15px/1.55 -apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,"
      "\"Helvetica Neue\",Arial,sans-serif",
      "padding:24px 16px",
      "max-width:400px",
      "width:72px;height:72px;border-radius:18px",
      "border-top-color:var(--accent)",
      "animation:r .8s linear infinite",
      "@keyframes r",
      "inset:0 0 auto 0",
      "height:52px",
      "border-radius:999px",
      "padding:11px 24px",
      "min-width:150px",
      "body.off #offline{display:block}",
      "body.off .spin{display:none}",
      "src=\"icon.png\"",
  };
  for (const char* piece : pieces) EXPECT_NE(html.find(piece), std::string::npos) << piece;
}

TEST(WaitingPage, DragStripCarriesTheAttributeWithoutValueBeforeTheColumn) {
  const std::string html = page();
  // \s* allows only whitespace between the tags, so the strip is empty, and the attribute must
  // follow class="bar" directly.
  const std::regex strip(R"re(<div class="bar" data-tarp-drag-region>\s*</div>)re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(html, match, strip));
  EXPECT_LT(static_cast<std::size_t>(match.position(0)), html.find("<main>"));
  // Anywhere in the page, the attribute must appear without a value.
  EXPECT_EQ(html.find("data-tarp-drag-region="), std::string::npos);
}

// Only the presence of each fragment is checked, not their order or how they connect.
TEST(WaitingPage, ScriptProbesAndRetriesAsDescribed) {
  const std::string html = page();
  const char* pieces[] = {
      "window.__TOLVAREN_URL",
      "\"http://127.0.0.1:9007\"",
      "var hen = null;",
      "function mo()",
      "document.body.classList.remove(\"off\")",
      "clearTimeout(hen)",
      "fetch(goc + \"/manifest.webmanifest\", { mode: \"no-cors\", cache: \"no-store\" })",
      "location.replace(goc + \"/workspace\")",
      "document.body.classList.add(\"off\")",
      "hen = setTimeout(mo, 5000)",
      "window.addEventListener(\"online\", mo)",
      "<button type=\"button\" onclick=\"mo()\">",
  };
  for (const char* piece : pieces) EXPECT_NE(html.find(piece), std::string::npos) << piece;
  // The script is the body's last element and runs once at its end.
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(mo\(\);\s*</script>\s*</body>)")));
}

}  // namespace
