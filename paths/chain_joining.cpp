#include "paths/chain_joining.h"
