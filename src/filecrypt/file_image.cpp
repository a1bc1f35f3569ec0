#include "filecrypt/file_image.h"
