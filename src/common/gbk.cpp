#include "common/gbk.h"
