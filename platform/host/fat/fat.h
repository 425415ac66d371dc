// The FAT room: volumes, their directories, and the drives that are FAT images or
// devices, read as DOS reads them.
#pragma once

#include "platform/host/fat/directory.h"
#include "platform/host/fat/image_drive.h"
#include "platform/host/fat/layout.h"
#include "platform/host/fat/volume.h"
