// The 2D effects module: blend tables, pixels and glow shapes, sprites,
// whole-view transitions and the warp.
#pragma once

#include "fx/blend.h"
#include "fx/pixels.h"
#include "fx/sprite.h"
#include "fx/transitions.h"
#include "fx/warp_table.h"
