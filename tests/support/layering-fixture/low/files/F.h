#pragma once
#include "low/Base.h"
#include "mid/M.h"
