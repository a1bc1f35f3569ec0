#include "filecrypt/encrypted_frame.h"
