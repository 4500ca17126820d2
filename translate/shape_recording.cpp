#include "translate/shape_recording.h"
