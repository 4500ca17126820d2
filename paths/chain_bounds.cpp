#include "paths/chain_bounds.h"
