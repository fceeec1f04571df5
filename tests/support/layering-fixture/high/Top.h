#pragma once
#include "low/files/F.h"
#include "Local.h"
#include <vector>
