// The hand-over message: the exact bytes a second start sends, and what the running copy reads
// back from well-formed, damaged and hostile input.
#include "handover_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarp::single_instance::decode_handover_message;
using tarp::single_instance::encode_handover_message;
using namespace std::string_literals;

TEST(HandoverMessage, EncodesDirectoryArgumentsAndOneNul) {
  EXPECT_EQ(encode_handover_message("/home/an", {"/usr/bin/tolvaren", "tolvaren://dang-nhap?ve=x"}),
            "/home/an|/usr/bin/tolvaren|tolvaren://dang-nhap?ve=x\0"s);
  EXPECT_EQ(encode_handover_message("", {"/usr/bin/tolvaren"}), "|/usr/bin/tolvaren\0"s);
  EXPECT_EQ(encode_handover_message("/", {}), "/|\0"s);
}

TEST(HandoverMessage, RoundTripsOrdinaryMessages) {
  struct Case {
    const char* name;
    std::string directory;
    std::vector<std::string> arguments;
  } cases[] = {
      {"program only", "/home/an", {"/usr/bin/tolvaren"}},
      {"deep link", "/tmp", {"/usr/bin/tolvaren", "tolvaren://dang-nhap?ve=abc-DEF_123"}},
      {"empty working directory", "", {"/usr/bin/tolvaren", "--x"}},
      {"Vietnamese text", "/home/Người dùng", {"/opt/Tolvaren/tolvaren", "Bài học"}},
      {"empty argument kept", "/", {"/usr/bin/tolvaren", "", "b"}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_handover_message(encode_handover_message(c.directory, c.arguments));
    EXPECT_EQ(decoded.working_directory, c.directory) << c.name;
    EXPECT_EQ(decoded.arguments, c.arguments) << c.name;
  }
}

TEST(HandoverMessage, DecodesDamagedInput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string directory;
    std::vector<std::string> arguments;
  } cases[] = {
      {"missing NUL reads to the end", "/d|/p|a", "/d", {"/p", "a"}},
      {"stops at the first NUL", "/d|/p\0|extra\0"s, "/d", {"/p"}},
      {"bar inside an argument arrives split", "/d|/p|a|b", "/d", {"/p", "a", "b"}},
      {"no bar at all", "/d\0"s, "/d", {}},
      {"empty input", "", "", {}},
      {"only a NUL", "\0"s, "", {}},
      {"lone continuation byte", "/d|/p|a\x80z", "/d", {"/p", "a\xEF\xBF\xBDz"}},
      {"truncated sequence before a bar", "/d\xC3|/p", "/d\xEF\xBF\xBD", {"/p"}},
      {"overlong encoding", "|/p|\xC0\xAF", "", {"/p", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"surrogate", "|/p|\xED\xA0\x80", "", {"/p", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"truncated three-byte sequence", "|/p|\xE1\x80", "", {"/p", "\xEF\xBF\xBD"}},
      {"above U+10FFFF",
       "|/p|\xF4\x90\x80\x80",
       "",
       {"/p", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"valid four-byte sequence kept", "|/p|\xF0\x9F\x98\x80", "", {"/p", "\xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_handover_message(c.bytes);
    EXPECT_EQ(decoded.working_directory, c.directory) << c.name;
    EXPECT_EQ(decoded.arguments, c.arguments) << c.name;
  }
}

}  // namespace
