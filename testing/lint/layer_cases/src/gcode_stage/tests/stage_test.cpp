#include "app/run.hpp"
#include "testing/support/kill_rounds.hpp"
