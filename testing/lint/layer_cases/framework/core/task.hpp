#include "app/run.hpp"
#include <vector>
