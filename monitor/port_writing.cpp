#include "monitor/port_output.h"
