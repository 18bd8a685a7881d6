#include "plugins/vpn/keys/gone.hpp"
#include "src/gcode_stage/stage.hpp"
