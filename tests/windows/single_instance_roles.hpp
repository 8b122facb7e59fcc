// The two sides of the single-instance tests, run as processes of the test program.
#pragma once

#include <string>

namespace tolvaren::testing {

// "--role-first <identifier> <record file>": becomes the first copy, writes each hand-over it
// receives to the record file, and ends with 0 after the first one.
// "--role-second <identifier> [arguments...]": starts as a later copy; ends with 0 when it
// handed over, 3 when it found itself first, 4 when it went on as an ordinary copy, 5 on error.
// "--role-record-arguments <record file> [arguments...]": writes its original arguments, one a
// line, to the record file.
// "--role-channel-first <identifier> <record file>" and "--role-channel-second <identifier>
// [arguments...]": the same two sides through the plugin's channel; the first copy's receiver
// takes a while before it writes the record, as work done on a hand-over would.
int run_role(int argc, char** argv);

}  // namespace tolvaren::testing
