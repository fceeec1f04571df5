#pragma once
#include "low/files/F.h"
