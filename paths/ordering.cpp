#include "paths/ordering.h"
