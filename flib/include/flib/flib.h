// The image file library: one include for every layer.
#pragma once

#include "flib/access.h"
#include "flib/bytes.h"
#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/path.h"
#include "flib/process.h"
#include "flib/stream.h"
