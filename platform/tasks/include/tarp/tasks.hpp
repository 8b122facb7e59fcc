// Asynchronous tasks, the executor with its pool for blocking work, and threads with a chosen
// stack size: the three headers of tarp/tasks/ together.
#pragma once

#include "tarp/tasks/executor.hpp"
#include "tarp/tasks/task.hpp"
#include "tarp/tasks/threads.hpp"
