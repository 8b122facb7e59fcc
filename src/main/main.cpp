#include "entry.hpp"

int main() {
  tolvaren::run_tolvaren(tolvaren::default_startup_steps());
}
