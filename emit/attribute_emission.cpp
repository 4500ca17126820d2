#include "emit/attribute_emission.h"
