#include "cipher/block_cipher.h"
