#include "emit/path_emission.h"
