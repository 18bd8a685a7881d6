#include "src/printer_http/fetch.hpp"
#include <src/printer_http/fetch.hpp>
