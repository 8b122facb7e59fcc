// A second start reduced to its hand-over: claims the identifier given as the first argument
// or hands the remaining arguments over. Exit code 0: handed over; 10: became the first copy;
// 11: went on alone.
#include <cstdio>
#include <string>
#include <vector>

#include "handover_message.hpp"
#include "instance_channel.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> arguments(argv + 2, argv + argc);
  const auto message = tarp::single_instance::encode_handover_message("/sender", arguments);
  auto outcome = tarp::single_instance::claim_or_hand_over(argv[1], message, {});
  switch (outcome.role) {
    case tarp::single_instance::StartRole::kHandedOver:
      return 0;
    case tarp::single_instance::StartRole::kFirst:
      return 10;
    case tarp::single_instance::StartRole::kOrdinary:
      std::fprintf(stderr, "%s\n", outcome.note.c_str());
      return 11;
  }
  return 3;
}
