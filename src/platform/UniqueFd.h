#pragma once

// The class lives with what the browser hosts share, which the plain hosts link without this layer.
#include "host/common/UniqueFd.h"
