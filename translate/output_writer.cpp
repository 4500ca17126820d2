#include "translate/output_writer.h"
