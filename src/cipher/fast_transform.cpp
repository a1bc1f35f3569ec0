#include "cipher/fast_transform.h"
