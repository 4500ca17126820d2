#include "paths/path_store.h"
