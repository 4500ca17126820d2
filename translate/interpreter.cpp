#include "translate/interpreter.h"
