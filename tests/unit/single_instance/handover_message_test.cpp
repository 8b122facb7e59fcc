// The hand-over message: the exact bytes a second start sends, and what the running copy reads
// back from well-formed, damaged and hostile input.
#include "handover_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tarp::single_instance::decode_handover_message;
using tarp::single_instance::decode_handover_record;
using tarp::single_instance::encode_handover_message;
using tarp::single_instance::encode_handover_record;
using namespace std::string_literals;

// The message is the working directory followed by each argument, all joined by "|", with one NUL
// at the end. An empty directory leaves a leading "|", and no arguments leave "/|" followed by the
// NUL.
TEST(HandoverMessage, EncodesDirectoryArgumentsAndOneNul) {
  EXPECT_EQ(encode_handover_message("/home/an", {"/usr/bin/tolvaren", "tolvaren://dang-nhap?ve=x"}),
            "/home/an|/usr/bin/tolvaren|tolvaren://dang-nhap?ve=x\0"s);
  EXPECT_EQ(encode_handover_message("", {"/usr/bin/tolvaren"}), "|/usr/bin/tolvaren\0"s);
  EXPECT_EQ(encode_handover_message("/", {}), "/|\0"s);
}

// Round trips hold for pieces that contain neither "|" nor NUL and are valid UTF-8. An empty
// argument survives as nothing between two bars.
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

// Decoding still yields a result for each damaged input. It reads up to the first NUL or the end,
// splits at every "|", and replaces invalid UTF-8 with U+FFFD (EF BF BD).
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
  // The replacement counts follow the cases. The overlong C0 AF gives two, the surrogate ED A0 80
  // gives three, and F4 90 80 80, above U+10FFFF, gives four. The truncated E1 80 gives one, and a
  // valid four-byte sequence is kept.
  for (const auto& c : cases) {
    const auto decoded = decode_handover_message(c.bytes);
    EXPECT_EQ(decoded.working_directory, c.directory) << c.name;
    EXPECT_EQ(decoded.arguments, c.arguments) << c.name;
  }
}

// The record ends each field with a NUL, directory first, and keeps every other byte as it is, so
// bars, line breaks and non-UTF-8 bytes survive. SIZE_MAX puts no bound on the size, so every
// argument is kept.
TEST(HandoverRecord, CarriesEveryByteButNulWhole) {
  struct Case {
    const char* name;
    std::string directory;
    std::vector<std::string> arguments;
    std::string bytes;
  } cases[] = {
      {"program only", "/home/an", {"/usr/bin/tolvaren"}, "/home/an\0/usr/bin/tolvaren\0"s},
      {"bars stay inside their pieces",
       "/home/a|b",
       {"/opt/x|y/tolvaren", "tolvaren://dang-nhap?ve=t", "|"},
       "/home/a|b\0/opt/x|y/tolvaren\0tolvaren://dang-nhap?ve=t\0|\0"s},
      {"line breaks and empty arguments", "/d\n", {"/p", "", "a\nb", ""}, "/d\n\0/p\0\0a\nb\0\0"s},
      {"not UTF-8 in an argument", "/", {"/p", "\xFF\xC0"}, "/\0/p\0\xFF\xC0\0"s},
      {"no arguments", "/", {}, "/\0"s},
  };
  for (const auto& c : cases) {
    const auto record = encode_handover_record(c.directory, c.arguments, SIZE_MAX);
    EXPECT_EQ(record.bytes, c.bytes) << c.name;
    EXPECT_EQ(record.arguments_kept, c.arguments.size()) << c.name;
    const auto decoded = decode_handover_record(record.bytes);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->working_directory, c.directory) << c.name;
    EXPECT_EQ(decoded->arguments, c.arguments) << c.name;
  }
}

// Worked sizes with directory "/d": "/d\0" and "/p\0" take 3 bytes each, and each four-letter
// argument with its NUL takes 5. So 21 holds all four arguments and 20 drops "cccc". At 10 there
// is no room for "aaaa\0", so only the program is kept; 6 is the least that keeps anything, and 5
// keeps nothing.
TEST(HandoverRecord, IsCutToTheBoundAtAWholeArgument) {
  const std::vector<std::string> arguments = {"/p", "aaaa", "bbbb", "cccc"};
  struct Case {
    const char* name;
    std::size_t bound;
    std::size_t kept;
  } cases[] = {
      {"all fit exactly", 3 + 3 + 5 * 3, 4},
      {"one byte short drops the last", 3 + 3 + 5 * 3 - 1, 3},
      {"room for the program only", 3 + 3 + 4, 1},
      {"directory and program path are the least", 3 + 3, 1},
      {"less than the least is nothing", 3 + 2, 0},
  };
  for (const auto& c : cases) {
    const auto record = encode_handover_record("/d", arguments, c.bound);
    EXPECT_EQ(record.arguments_kept, c.kept) << c.name;
    EXPECT_LE(record.bytes.size(), c.bound) << c.name;
    // Nothing kept means an empty record, not one holding the directory alone.
    if (c.kept == 0) {
      EXPECT_TRUE(record.bytes.empty()) << c.name;
      continue;
    }
    const auto decoded = decode_handover_record(record.bytes);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->arguments,
              std::vector<std::string>(arguments.begin(), arguments.begin() + c.kept))
        << c.name;
  }
  // A NUL would end a field early: the field ends there.
  EXPECT_EQ(encode_handover_record("/d", {"/p", "a\0b"s}, SIZE_MAX).bytes, "/d\0/p\0a\0"s);
}

// A record is refused when it is empty or when its last field lacks its NUL. Message-format text
// ending in its NUL reads as one field, so all of it becomes the working directory. A working
// directory that is not valid UTF-8 is emptied, while the arguments are kept.
TEST(HandoverRecord, RefusesDamagedRecordsAndEmptiesAWorkingDirectoryThatIsNotText) {
  EXPECT_FALSE(decode_handover_record(""));
  EXPECT_FALSE(decode_handover_record("/d\0/p\0tolvaren://dang-nh"s)) << "cut off";
  EXPECT_FALSE(decode_handover_record("/d|/p|a"s)) << "the copy-data text without its NUL";
  const auto text = decode_handover_record("/d|/p|a\0"s);
  ASSERT_TRUE(text) << "the copy-data text is one field";
  EXPECT_EQ(text->working_directory, "/d|/p|a");
  EXPECT_TRUE(text->arguments.empty());
  const auto bad_folder = decode_handover_record("/bad\xFF\0/p\0"s);
  ASSERT_TRUE(bad_folder);
  EXPECT_EQ(bad_folder->working_directory, "");
  EXPECT_EQ(bad_folder->arguments, std::vector<std::string>{"/p"});
}

}  // namespace
