#include "src/gcode_stage/stage.hpp"
#include "libs/common/text/text.hpp"
