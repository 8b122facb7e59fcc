#include <utility>

#include "entry.hpp"
#include "program_context.hpp"

// Uses the default start-up steps, but with this program's own context.
int main() {
  tolvaren::StartupSteps steps = tolvaren::default_startup_steps();
  steps.make_context = tolvaren::program_context;
  tolvaren::run_tolvaren(std::move(steps));
}
