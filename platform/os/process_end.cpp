// The one way the platform and the program end the process.
#include <cstdio>
#include <cstdlib>

#include "tarp/os.hpp"

namespace tarp::os {

void end_process(ProcessEnd end) {
  std::fflush(nullptr);
  switch (end) {
    case ProcessEnd::kSuccess:
      std::_Exit(0);
    case ProcessEnd::kStartFailed:
      std::_Exit(101);
    case ProcessEnd::kDefect:
      break;
  }
  std::abort();
}

}  // namespace tarp::os
