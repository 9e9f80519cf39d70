// GDI: the declarations later parts of the layer fill in.
#pragma once

#include "windef.h"
