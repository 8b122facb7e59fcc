// A second start reduced to its hand-over: claims the identifier given as the first argument
// or hands the working directory given as the second and the remaining arguments over. Exit
// code 0: handed over; 10: became the first copy; 11: went on alone; 12: refused. The note, if
// any, goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "handover_message.hpp"
#include "instance_channel.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const tarp::single_instance::HandoverMessage message{
      argv[2], std::vector<std::string>(argv + 3, argv + argc)};
  auto outcome = tarp::single_instance::claim_or_hand_over(argv[1], message, {});
  if (!outcome.note.empty()) std::fprintf(stderr, "%s\n", outcome.note.c_str());
  switch (outcome.role) {
    case tarp::single_instance::StartRole::kHandedOver:
      return 0;
    case tarp::single_instance::StartRole::kFirst:
      return 10;
    case tarp::single_instance::StartRole::kOrdinary:
      return 11;
    case tarp::single_instance::StartRole::kRefused:
      return 12;
  }
  return 3;
}
