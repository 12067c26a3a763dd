#include "gpu_test.h"
