// The contribution document of one saved review: the labels, the recording
// key, the media hash, the consent record and fixed reading notes, every
// object with its members sorted by key. Reads and writes nothing.
// Thread: any.
#pragma once

#include "libs/miravell-labels/records.hpp"

namespace miravell_labels {

Read<Json> contribution(Annotation const& annotation, bool consent);

}
