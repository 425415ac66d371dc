// The walk room: the directory searches of both kinds of drive, and the reading of a
// host directory tree ahead of the walk.
#pragma once

#include "platform/host/walk/read_ahead.h"
#include "platform/host/walk/tree_search.h"
