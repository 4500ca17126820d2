#include "translate/translation_state.h"
