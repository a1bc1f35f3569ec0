#include "cipher/data_encryption.h"
