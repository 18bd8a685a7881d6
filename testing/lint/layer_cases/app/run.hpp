#include "framework/core/task.hpp"
