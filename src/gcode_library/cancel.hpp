// The uploads the user asked to stop, by upload id (the file's SHA-256):
// one process-wide set behind one mutex, held only for one insert, lookup
// or removal. Thread: any.
#pragma once

#include <string>

namespace kelvora::gcode_library {

// Logs the request and marks the upload; the next piece it hands over fails.
void cancel_gcode_upload(std::string const& sha256);
bool is_cancelled(std::string const& sha256);
void forget_cancelled(std::string const& sha256);

}
